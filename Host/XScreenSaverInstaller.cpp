#include "XScreenSaverInstaller.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "Foundation/FileDescriptorIO.hpp"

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

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// The program word of one list entry: [-] [visual:] ["pretty name"] command ...
std::string programOfEntry(std::string entry) {
  entry = trimmed(entry);
  if (!entry.empty() && entry[0] == '-') entry = trimmed(entry.substr(1));
  if (!entry.empty() && entry[0] != '"' && entry[0] != '\'') {
    size_t word = entry.find_first_of(" \t");
    std::string first = entry.substr(0, word);
    if (first.size() > 1 && first.back() == ':') entry = word == std::string::npos ? "" : trimmed(entry.substr(word));
  }
  if (!entry.empty() && entry[0] == '"') {
    size_t close = entry.find('"', 1);
    entry = close == std::string::npos ? "" : trimmed(entry.substr(close + 1));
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

std::string timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

std::optional<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return bytes;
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

std::string ownPath() {
  char buffer[PATH_MAX] = {};
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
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
  if (hostPath == kSystemHost) return "saverhost --root";
  std::string command = needsQuoting(hostPath) ? "'" + hostPath + "'" : hostPath;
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
    value = trimmed(value);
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
    std::string text = "# XScreenSaver preferences, begun by saverhost --install-xscreensaver.\n" +
                       withEntryAdded("", hostPath, label);
    if (!writeNewFile(filePath, text, 0644))
      return failed(EX_CANTCREAT, "cannot create " + filePath + ": " + std::strerror(errno));
    return {XScreenSaverEdit::Outcome::Created, EX_OK,
            "created " + filePath + " with a programs list that holds only " + label};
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
  auto text = readFile(target);
  if (!text) return failed(EX_IOERR, "cannot read " + target + ": " + std::strerror(errno) + "; nothing changed");
  if (listsProgram(*text, hostPath))
    return {XScreenSaverEdit::Outcome::AlreadyThere, EX_OK,
            filePath + " already lists " + hostPath + "; nothing changed"};

  bool hadList = findProgramsResource(splitLines(*text)).has_value();
  std::string backup = filePath + ".bak-" + timestamp();
  for (int n = 2; ::access(backup.c_str(), F_OK) == 0 || errno != ENOENT; ++n) {
    if (n > 100) return failed(EX_CANTCREAT, "cannot find a free name for a backup of " + filePath + "; nothing changed");
    backup = filePath + ".bak-" + timestamp() + "-" + std::to_string(n);
  }
  mode_t mode = st.st_mode & 07777;
  if (!writeNewFile(backup, *text, mode))
    return failed(EX_CANTCREAT, "cannot write the backup " + backup + ": " + std::strerror(errno) + "; nothing changed");
  if (!replaceFile(target, withEntryAdded(*text, hostPath, label), mode))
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
  std::string hostPath = ownPath();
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
  if (edit.outcome != XScreenSaverEdit::Outcome::AlreadyThere)
    std::printf("saverhost: choose \"%s\" in xscreensaver-settings; a running XScreenSaver rereads the file by itself\n",
                label.c_str());
  return EX_OK;
}

}  // namespace mw::host
