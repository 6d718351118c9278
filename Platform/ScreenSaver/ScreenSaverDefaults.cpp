#include "ScreenSaverDefaults.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <QUtf8StringView>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

#include "Foundation/Date.hpp"
#include "Foundation/FileDescriptorIO.hpp"
#include "Foundation/NSLog.hpp"
#include "Foundation/TextLines.hpp"

namespace mw {

namespace {

bool isPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\0' || c == '\n') return false;
  return true;
}

bool isAbsolute(const char* path) { return path && path[0] == '/'; }

// A relative XDG_CONFIG_HOME is to be ignored; without HOME the password database names the home
// folder, and without either there is no place for preferences at all (never "/.config").
std::string configHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (isAbsolute(xdg)) return xdg;
  const char* home = std::getenv("HOME");
  if (isAbsolute(home)) return std::string(home) + "/.config";
  const passwd* entry = getpwuid(getuid());
  if (entry && isAbsolute(entry->pw_dir)) return std::string(entry->pw_dir) + "/.config";
  return "";
}

bool makeFolder(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  auto slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !makeFolder(path.substr(0, slash))) return false;
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Whether QSettings would take in every line of the file. It reports some damage only once a
// section is parsed, and forgets it when the same file is opened again from its cache, so its
// status alone cannot be trusted. A line it would drop is damage: rewriting would lose it.
bool looksLikeIni(const std::string& bytes) {
  if (bytes.find('\0') != std::string::npos) return false;
  if (!QUtf8StringView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8()) return false;
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = trimmed(std::string_view(bytes).substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.find(']') == std::string::npos) return false;
      continue;
    }
    if (line.find('=') == std::string::npos || line[0] == '=') return false;
  }
  return true;
}

// Whether a rewrite by QSettings would not give back every line that holds something: it keeps no
// comment, and of a key written twice in a section only one value. (Blank lines, spacing and
// order it may change; those lose nothing.)
bool rewriteDropsLines(const std::string& bytes) {
  std::set<std::pair<std::string, std::string>> keys;
  std::string section = "General";
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = trimmed(std::string_view(bytes).substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    if (line[0] == ';' || line[0] == '#') return true;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    size_t eq = line.find('=');
    if (eq != std::string::npos && !keys.emplace(section, trimmed(std::string_view(line).substr(0, eq))).second) return true;
  }
  return false;
}

// What tells one version of a file from another without reading it: a rename (as QSettings
// writes) gives a new inode, an edit in place new times.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  off_t size;
  timespec modified, changed;
  explicit FileIdentity(const struct stat& st)
      : device(st.st_dev), inode(st.st_ino), size(st.st_size), modified(st.st_mtim), changed(st.st_ctim) {}
  bool operator==(const FileIdentity& o) const {
    auto same = [](timespec a, timespec b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return device == o.device && inode == o.inode && size == o.size && same(modified, o.modified) &&
           same(changed, o.changed);
  }
};

using RememberedValues = std::shared_ptr<const std::map<std::string, std::string>>;

struct ParsedFile {
  FileIdentity identity;
  RememberedValues values;
};

// The last sound parse of each store file in this process.
std::mutex parsedMutex;
std::map<std::string, ParsedFile> parsedFiles;

RememberedValues rememberedValues(const std::string& path, const struct stat& now) {
  std::lock_guard lock(parsedMutex);
  auto found = parsedFiles.find(path);
  if (found == parsedFiles.end() || !(found->second.identity == FileIdentity(now))) return nullptr;
  return found->second.values;
}

void forgetValues(const std::string& path) {
  std::lock_guard lock(parsedMutex);
  parsedFiles.erase(path);
}

// Keys that QSettings takes as they are; others are normalised by it, so they are asked of it.
bool isPlainKey(const std::string& key) { return !key.empty() && key.find_first_of("/\\") == std::string::npos; }

}  // namespace

std::string ScreenSaverDefaults::pathForModule(const std::string& moduleName) {
  std::string home = configHome();
  return home.empty() ? std::string() : home + "/saverhost/" + moduleName + ".ini";
}

std::shared_ptr<ScreenSaverDefaults> ScreenSaverDefaults::defaultsForModuleWithName(const std::string& moduleName) {
  if (!isPlainName(moduleName)) return nullptr;
  std::string home = configHome();
  if (home.empty()) return nullptr;
  std::string folder = home + "/saverhost";
  std::shared_ptr<ScreenSaverDefaults> d(new ScreenSaverDefaults());
  d->path_ = folder + "/" + moduleName + ".ini";
  struct stat st {};
  if (::stat(d->path_.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      // Reading a FIFO or a device could block or never end, and writing would replace it. A link
      // was put there on purpose, so its owner is told why the store does not open.
      struct stat link {};
      if (::lstat(d->path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        NSLog("saverhost: preferences file %@ is a link to something that is not a regular file; left it alone",
              d->path_);
      return nullptr;
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return nullptr;
    if (auto values = rememberedValues(d->path_, st)) {
      d->values_ = std::move(values);
      return d;
    }
    d->parse(&st);
    return d;
  }
  const bool missing = errno == ENOENT;
  if (!makeFolder(folder) || ::access(folder.c_str(), W_OK | X_OK) != 0) return nullptr;
  if (missing) {
    d->values_ = std::make_shared<const TextValues>();
    return d;
  }
  d->parse(nullptr);
  return d;
}

void ScreenSaverDefaults::parse(const struct stat* before) {
  std::string bytes;
  struct stat opened {};
  switch (readWholeFile(path_, bytes, &opened)) {
    case FileRead::Missing: break;
    case FileRead::Failed: damaged_ = true; break;
    case FileRead::Read: damaged_ = !looksLikeIni(bytes); break;
  }
  settings_ = std::make_unique<QSettings>(QString::fromStdString(path_), QSettings::IniFormat);
  // Parsing every section now makes QSettings tell the damage it finds itself.
  const QStringList keys = settings_->allKeys();
  if (settings_->status() == QSettings::FormatError) damaged_ = true;
  if (damaged_ || !before) return;
  // Remembered only when the bytes checked, and the file as it is now, are the one stat saw.
  struct stat after {};
  if (!(FileIdentity(opened) == FileIdentity(*before)) || ::stat(path_.c_str(), &after) != 0 ||
      !(FileIdentity(after) == FileIdentity(*before)))
    return;
  auto values = std::make_shared<TextValues>();
  for (const QString& key : keys) {
    QVariant v = settings_->value(key);
    if (v.typeId() == QMetaType::QString) values->emplace(key.toStdString(), v.toString().toStdString());
  }
  std::lock_guard lock(parsedMutex);
  parsedFiles.insert_or_assign(path_, ParsedFile{FileIdentity(*before), std::move(values)});
}

QSettings& ScreenSaverDefaults::settings() const {
  if (!settings_) settings_ = std::make_unique<QSettings>(QString::fromStdString(path_), QSettings::IniFormat);
  return *settings_;
}

ScreenSaverDefaults::~ScreenSaverDefaults() = default;

std::optional<std::string> ScreenSaverDefaults::stringForKey(const std::string& key) const {
  if (!settings_ && values_ && isPlainKey(key)) {
    auto found = values_->find(key);
    if (found == values_->end()) return std::nullopt;
    return found->second;
  }
  QVariant v = settings().value(QString::fromStdString(key));
  if (!v.isValid() || v.typeId() != QMetaType::QString) return std::nullopt;
  return v.toString().toStdString();
}

bool ScreenSaverDefaults::keepCopy(const std::string& bytes, const char* suffix, const char* why) {
  std::string base = path_ + suffix + Date::now().fileNameStamp();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string copy = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return false;
    bool written = writeAllAndSync(fd, bytes);
    ::close(fd);
    if (!written) {
      ::unlink(copy.c_str());
      return false;
    }
    NSLog(std::string("saverhost: preferences file %@ ") + why + "; kept it as %@", path_, copy);
    return true;
  }
  return false;
}

bool ScreenSaverDefaults::prepareToWrite() {
  if (writesRefused_) return false;
  if (prepared_) return true;
  if (damaged_) {
    std::string bytes;
    if (readWholeFile(path_, bytes) != FileRead::Read || !keepCopy(bytes, ".unreadable-", "could not be read")) {
      writesRefused_ = true;
      NSLog("saverhost: preferences file %@ could not be read and no copy of it could be kept; "
            "left it unchanged",
            path_);
      return false;
    }
    damaged_ = false;
    // A fresh object, so that the status after the write tells of the write, not of the damage
    // that the old object met while parsing.
    settings_ = std::make_unique<QSettings>(QString::fromStdString(path_), QSettings::IniFormat);
  } else {
    std::string bytes;
    if (readWholeFile(path_, bytes) == FileRead::Read && rewriteDropsLines(bytes) &&
        !keepCopy(bytes, ".before-rewrite-", "has lines a rewrite would drop (comments, repeated keys)")) {
      writesRefused_ = true;
      NSLog("saverhost: preferences file %@ has lines a rewrite would drop and no copy of it could be kept; "
            "left it unchanged",
            path_);
      return false;
    }
  }
  // QSettings writes through a link: a temporary file in the folder of the file the link names,
  // renamed over it, so the link stays and the file keeps its mode (a dotfile manager's file is
  // the user's to set). A file of our own, or a new one, is made private before the first value
  // lands in it, since QSettings gives a new file the process's default mode.
  struct stat link {};
  const bool linked = ::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  int fd = linked ? -1 : ::open(path_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 && st.st_uid == geteuid())
      (void)::fchmod(fd, 0600);
    ::close(fd);
  }
  prepared_ = true;
  return true;
}

void ScreenSaverDefaults::setObject(const std::string& value, const std::string& key) {
  if (!prepareToWrite()) return;
  settings().setValue(QString::fromStdString(key), QString::fromStdString(value));
}

void ScreenSaverDefaults::removeObjectForKey(const std::string& key) {
  if (!prepareToWrite()) return;
  settings().remove(QString::fromStdString(key));
}

bool ScreenSaverDefaults::synchronize() {
  if (writesRefused_) return false;
  settings().sync();
  forgetValues(path_);
  return settings().status() == QSettings::NoError;
}

}  // namespace mw
