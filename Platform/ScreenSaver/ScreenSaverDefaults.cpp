#include "ScreenSaverDefaults.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <QUtf8StringView>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "Foundation/FileDescriptorIO.hpp"
#include "Foundation/NSLog.hpp"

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

enum class FileRead { Missing, Read, Failed };

FileRead readWholeFile(const std::string& path, std::string& bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? FileRead::Missing : FileRead::Failed;
  bytes.clear();
  char buffer[65536];
  FileRead result = FileRead::Read;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = FileRead::Failed;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return result;
}

std::string trimmed(std::string_view line) {
  size_t b = line.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return "";
  size_t e = line.find_last_not_of(" \t\r");
  return std::string(line.substr(b, e - b + 1));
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

std::string copyStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  return stamp;
}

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
  if (!makeFolder(folder) || ::access(folder.c_str(), W_OK | X_OK) != 0) return nullptr;

  std::shared_ptr<ScreenSaverDefaults> d(new ScreenSaverDefaults());
  d->path_ = folder + "/" + moduleName + ".ini";
  struct stat st {};
  if (::stat(d->path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return nullptr;

  std::string bytes;
  switch (readWholeFile(d->path_, bytes)) {
    case FileRead::Missing: break;
    case FileRead::Failed: d->damaged_ = true; break;
    case FileRead::Read: d->damaged_ = !looksLikeIni(bytes); break;
  }
  d->settings_ = std::make_unique<QSettings>(QString::fromStdString(d->path_), QSettings::IniFormat);
  // Parsing every section now makes QSettings tell the damage it finds itself.
  (void)d->settings_->allKeys();
  if (d->settings_->status() == QSettings::FormatError) d->damaged_ = true;
  return d;
}

ScreenSaverDefaults::~ScreenSaverDefaults() = default;

std::optional<std::string> ScreenSaverDefaults::stringForKey(const std::string& key) const {
  QVariant v = settings_->value(QString::fromStdString(key));
  if (!v.isValid() || v.typeId() != QMetaType::QString) return std::nullopt;
  return v.toString().toStdString();
}

bool ScreenSaverDefaults::keepDamagedCopy() {
  std::string bytes;
  if (readWholeFile(path_, bytes) != FileRead::Read) return false;
  std::string base = path_ + ".unreadable-" + copyStamp();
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
    NSLog("saverhost: preferences file %@ could not be read; kept it as %@", path_, copy);
    return true;
  }
  return false;
}

bool ScreenSaverDefaults::prepareToWrite() {
  if (writesRefused_) return false;
  if (prepared_) return true;
  if (damaged_) {
    if (!keepDamagedCopy()) {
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
  }
  // QSettings gives a new file the process's default mode and keeps the mode of an existing one,
  // so the file is made private before the first value lands in it.
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == geteuid()) (void)::fchmod(fd, 0600);
    ::close(fd);
  }
  prepared_ = true;
  return true;
}

void ScreenSaverDefaults::setObject(const std::string& value, const std::string& key) {
  if (!prepareToWrite()) return;
  settings_->setValue(QString::fromStdString(key), QString::fromStdString(value));
}

void ScreenSaverDefaults::removeObjectForKey(const std::string& key) {
  if (!prepareToWrite()) return;
  settings_->remove(QString::fromStdString(key));
}

bool ScreenSaverDefaults::synchronize() {
  if (writesRefused_) return false;
  settings_->sync();
  return settings_->status() == QSettings::NoError;
}

}  // namespace mw
