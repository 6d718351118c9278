#include "XScreenSaverInstaller.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "Foundation/Date.hpp"
#include "Foundation/FileDescriptorIO.hpp"
#include "Foundation/NSProcessInfo.hpp"
#include "Foundation/TextLines.hpp"

namespace mw::host {

namespace {

constexpr const char* kResource = "programs:";
// The packaged host. XScreenSaver's own entries name their hack alone, found on its PATH, and its
// settings find the hack's description (share/xscreensaver/config/saverhost.xml, with its label)
// by that name; so do other programs that read the list. A host installed anywhere else is named
// by its absolute path, with the label the settings show.
constexpr const char* kSystemHost = "/usr/bin/saverhost";

struct Line {
  std::string text;        // without its line break
  std::string terminator;  // "\n" or "\r\n", or "" for a last line without one
};

// A file written on another system ends its lines with CR LF. The CR belongs to the line break,
// not to the text, so the list is found and the entry goes last as in any other file, and the
// entry's line ends as the file's own lines do. XScreenSaver takes a CR before a line break as
// trailing space, but joins the next line only to a backslash right before LF: the line that the
// entry is joined to ends in backslash LF, so that XScreenSaver reads the entry.
std::vector<Line> splitLines(const std::string& text) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back({text.substr(start), ""});
      break;
    }
    const bool crlf = end > start && text[end - 1] == '\r';
    lines.push_back({text.substr(start, end - start - (crlf ? 1 : 0)), crlf ? "\r\n" : "\n"});
    start = end + 1;
  }
  return lines;
}

// The line break the file uses: that of its first line, LF for a file without one.
std::string lineBreakOf(const std::vector<Line>& lines) {
  for (const Line& line : lines)
    if (!line.terminator.empty()) return line.terminator;
  return "\n";
}

bool continues(const Line& line) { return !line.text.empty() && line.text.back() == '\\'; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The first and last line of the programs resource, when there is one. A resource that appears
// twice takes its last value, as X resources do.
std::optional<std::pair<size_t, size_t>> findProgramsResource(const std::vector<Line>& lines) {
  std::optional<std::pair<size_t, size_t>> found;
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t first = i;
    const std::string& text = lines[i].text;
    size_t lead = 0;
    while (lead < text.size() && isBlank(text[lead])) ++lead;
    bool isPrograms = text.compare(lead, std::strlen(kResource), kResource) == 0;
    while (i + 1 < lines.size() && continues(lines[i])) ++i;
    if (isPrograms) found = std::make_pair(first, i);
  }
  return found;
}

// A line's CR LF break is taken off with the line; a CR inside the text is part of it.
std::string trimmedBlanks(std::string_view s) { return trimmed(s, " \t"); }

// The program word of one list entry: [-] [visual:] ["pretty name"] command ...
std::string programOfEntry(std::string entry) {
  entry = trimmedBlanks(entry);
  if (!entry.empty() && entry[0] == '-') entry = trimmedBlanks(entry.substr(1));
  if (!entry.empty() && entry[0] != '"' && entry[0] != '\'') {
    size_t word = entry.find_first_of(" \t");
    std::string first = entry.substr(0, word);
    if (first.size() > 1 && first.back() == ':') entry = word == std::string::npos ? "" : trimmedBlanks(entry.substr(word));
  }
  if (!entry.empty() && entry[0] == '"') {
    size_t close = entry.find('"', 1);
    entry = close == std::string::npos ? "" : trimmedBlanks(entry.substr(close + 1));
  }
  if (!entry.empty() && entry[0] == '\'') {
    size_t close = entry.find('\'', 1);
    return close == std::string::npos ? entry.substr(1) : entry.substr(1, close - 1);
  }
  return entry.substr(0, entry.find_first_of(" \t"));
}

bool needsQuoting(const std::string& path) {
  for (char c : path)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._+-,=@%", c))) return true;
  return false;
}

// Backslashes and control characters have meanings of their own in a resource file.
bool isNameable(const std::string& path) {
  for (char c : path)
    if (c == '\\' || c == '\'' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return !path.empty() && path[0] == '/';
}

// Writes a new file that did not exist; answers false (leaving nothing behind) on any failure.
bool writeNewFile(const std::string& path, const std::string& bytes, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0 && writeAllAndSync(fd, bytes);
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

// Replaces the file in one rename, so that XScreenSaver never reads half of it.
bool replaceFile(const std::string& path, const std::string& bytes, mode_t mode) {
  std::string temporary = path + ".saverhost-XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0 && writeAllAndSync(fd, bytes);
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

// The label as the list can hold it between double quotes.
std::string quotableLabel(const std::string& label) {
  std::string out;
  for (char c : label)
    if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
  return out;
}

XScreenSaverEdit failed(int status, std::string message) {
  return {XScreenSaverEdit::Outcome::Failed, status, std::move(message)};
}

}  // namespace

std::string XScreenSaverInstaller::entryFor(const std::string& hostPath, const std::string& label) {
  // XScreenSaver's settings name an entry by its quoted label, and without one by its program
  // ("Saverhost"): the packaged host is labelled too, and named by its name alone.
  std::string command = hostPath == kSystemHost ? "saverhost" : needsQuoting(hostPath) ? "'" + hostPath + "'" : hostPath;
  return "\"" + quotableLabel(label) + "\" " + command + " --root";
}

bool XScreenSaverInstaller::listsProgram(const std::string& fileText, const std::string& hostPath) {
  auto lines = splitLines(fileText);
  auto range = findProgramsResource(lines);
  if (!range) return false;
  std::string value;
  for (size_t i = range->first; i <= range->second; ++i) {
    std::string text = lines[i].text;
    if (i == range->first) text = text.substr(text.find(kResource) + std::strlen(kResource));
    if (continues(lines[i])) text.pop_back();
    value += text;
  }
  // Entries are separated by the two characters backslash and n.
  size_t start = 0;
  for (;;) {
    size_t end = value.find("\\n", start);
    std::string program = programOfEntry(value.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (program == hostPath || (hostPath == kSystemHost && program == "saverhost")) return true;
    if (end == std::string::npos) return false;
    start = end + 2;
  }
}

std::string XScreenSaverInstaller::withEntryAdded(const std::string& fileText, const std::string& hostPath,
                                                  const std::string& label) {
  auto lines = splitLines(fileText);
  auto range = findProgramsResource(lines);
  const std::string eol = lineBreakOf(lines);
  std::string entryLine = "\t\t" + entryFor(hostPath, label) + " \\n";
  std::string out;
  if (!range) {
    out = fileText;
    if (!out.empty() && out.back() != '\n') out += eol;
    return out + kResource + "\t\\\n" + entryLine + eol;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (i != range->second) {
      out += line.text + line.terminator;
      continue;
    }
    if (continues(line)) {
      // The list runs to the end of the file.
      out += line.text + "\n" + entryLine + eol;
      continue;
    }
    std::string value = line.text;
    if (i == range->first) value = value.substr(value.find(kResource) + std::strlen(kResource));
    value = trimmedBlanks(value);
    bool endsWithBreak = value.size() >= 2 && value.compare(value.size() - 2, 2, "\\n") == 0;
    std::string joined = value.empty() || endsWithBreak ? line.text + "\\" : line.text + " \\n\\";
    out += joined + "\n" + entryLine + (line.terminator.empty() ? eol : line.terminator);
  }
  return out;
}

XScreenSaverEdit XScreenSaverInstaller::install(const std::string& filePath, const std::string& hostPath,
                                                const std::string& label) {
  if (!isNameable(hostPath))
    return failed(EX_SOFTWARE, "cannot name this program in " + filePath +
                                   ": its path is not absolute or holds a quote, a backslash or a control character");
  struct stat st {};
  if (::lstat(filePath.c_str(), &st) != 0) {
    if (errno != ENOENT) return failed(EX_IOERR, "cannot look at " + filePath + ": " + std::strerror(errno));
    // XScreenSaver's own default mode is random, which runs its own hacks beside those of the
    // list: a new file makes this the one saver it runs (the first and only entry, index 0).
    std::string text = "# XScreenSaver preferences, begun by saverhost --install-xscreensaver.\n"
                       "mode:\t\tone\nselected:\t0\n" +
                       withEntryAdded("", hostPath, label);
    if (!writeNewFile(filePath, text, 0644))
      return failed(EX_CANTCREAT, "cannot create " + filePath + ": " + std::strerror(errno));
    return {XScreenSaverEdit::Outcome::Created, EX_OK,
            "created " + filePath + " that shows only " + label + " (mode: one)"};
  }
  // A link (a dotfiles folder, say) is kept as a link: the file it names is the one edited.
  std::string target = filePath;
  if (S_ISLNK(st.st_mode)) {
    char* resolved = ::realpath(filePath.c_str(), nullptr);
    if (!resolved) return failed(EX_IOERR, filePath + " is a link to nothing that can be read");
    target = resolved;
    std::free(resolved);
    if (::stat(target.c_str(), &st) != 0) return failed(EX_IOERR, "cannot look at " + target + ": " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) return failed(EX_IOERR, target + " is not a regular file; nothing changed");
  std::string text;
  if (readWholeFile(target, text) != FileRead::Read)
    return failed(EX_IOERR, "cannot read " + target + ": " + std::strerror(errno) + "; nothing changed");
  if (listsProgram(text, hostPath))
    return {XScreenSaverEdit::Outcome::AlreadyThere, EX_OK,
            filePath + " already lists " + hostPath + "; nothing changed"};

  bool hadList = findProgramsResource(splitLines(text)).has_value();
  const std::string stamp = Date::now().fileNameStamp();
  std::string backup = filePath + ".bak-" + stamp;
  for (int n = 2; ::access(backup.c_str(), F_OK) == 0 || errno != ENOENT; ++n) {
    if (n > 100) return failed(EX_CANTCREAT, "cannot find a free name for a backup of " + filePath + "; nothing changed");
    backup = filePath + ".bak-" + stamp + "-" + std::to_string(n);
  }
  mode_t mode = st.st_mode & 07777;
  if (!writeNewFile(backup, text, mode))
    return failed(EX_CANTCREAT, "cannot write the backup " + backup + ": " + std::strerror(errno) + "; nothing changed");
  if (!replaceFile(target, withEntryAdded(text, hostPath, label), mode))
    return failed(EX_IOERR, "cannot write " + target + ": " + std::strerror(errno) + "; it is unchanged");
  std::string what = hadList ? "added " + label + " at the end of the programs list in " + filePath
                             : "added a programs list that holds only " + label + " to " + filePath;
  return {XScreenSaverEdit::Outcome::Added, EX_OK, what + " (the old file is kept as " + backup + ")"};
}

int XScreenSaverInstaller::run(const std::string& label) {
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') {
    std::fprintf(stderr, "saverhost: HOME is not set to a folder, so there is no ~/.xscreensaver to change\n");
    return EX_CONFIG;
  }
  std::string hostPath = NSProcessInfo::executablePath();
  if (hostPath.empty()) {
    std::fprintf(stderr, "saverhost: cannot tell where this program is installed\n");
    return EX_OSERR;
  }
  auto edit = install(std::string(home) + "/.xscreensaver", hostPath, label);
  if (edit.outcome == XScreenSaverEdit::Outcome::Failed) {
    std::fprintf(stderr, "saverhost: %s\n", edit.message.c_str());
    return edit.status;
  }
  std::printf("saverhost: %s\n", edit.message.c_str());
  if (edit.outcome == XScreenSaverEdit::Outcome::Created)
    std::printf("saverhost: a running XScreenSaver rereads the file by itself\n");
  else
    // The file's mode is the user's: random mode shows this saver now and then among the others.
    std::printf("saverhost: choose \"%s\" in xscreensaver-settings, with the mode \"Only One Screen Saver\" to show "
                "only it; a running XScreenSaver rereads the file by itself\n",
                label.c_str());
  return EX_OK;
}

}  // namespace mw::host
