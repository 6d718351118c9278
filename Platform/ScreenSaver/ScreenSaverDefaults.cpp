#include "ScreenSaverDefaults.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Foundation/Date.hpp"
#include "Foundation/FileDescriptorIO.hpp"
#include "Foundation/NSFileManager.hpp"
#include "Foundation/NSLog.hpp"
#include "ScreenSaver/IniFileCheck.hpp"
#include "ScreenSaver/ParsedFileCache.hpp"
#include "ScreenSaver/PreferencesLocation.hpp"
#include "ScreenSaver/StaleLockFile.hpp"

namespace mw {

namespace {

// Keys that QSettings takes as they are; others are normalised by it, so they are asked of it.
bool isPlainKey(const std::string& key) { return !key.empty() && key.find_first_of("/\\") == std::string::npos; }

bool isWritableFolder(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

// Why a file of about `size` bytes cannot be written in the folder: tried with a nameless file
// there, since QSettings tells only that its write failed.
std::string whyNotWritable(const std::string& folder, off_t size) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return std::strerror(errno);
  std::string bytes(static_cast<size_t>(size) + 4096, '\n');
  bool written = writeAllAndSync(fd, bytes);
  std::string why = written ? "the file could not be replaced" : std::strerror(errno);
  ::close(fd);
  return why;
}

// Copies every byte of one descriptor to another in the kernel, then syncs; false on any failure.
bool copyAllAndSync(int from, int to) {
  for (;;) {
    ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 20, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
  }
  return ::fsync(to) == 0;
}

}  // namespace

std::string ScreenSaverDefaults::pathForModule(const std::string& moduleName) {
  return PreferencesLocation::fileForModule(moduleName);
}

std::shared_ptr<ScreenSaverDefaults> ScreenSaverDefaults::defaultsForModuleWithName(const std::string& moduleName) {
  if (!PreferencesLocation::isPlainModuleName(moduleName)) return nullptr;
  const std::string folder = PreferencesLocation::folder();
  if (folder.empty()) return nullptr;
  std::shared_ptr<ScreenSaverDefaults> d(new ScreenSaverDefaults());
  d->path_ = folder + "/" + moduleName + ".ini";
  struct stat st {};
  if (::stat(d->path_.c_str(), &st) == 0) return d->openExisting(folder, st) ? d : nullptr;
  const bool missing = errno == ENOENT;
  if (!NSFileManager::defaultManager().createDirectoryAtPath(folder, 0700) || !isWritableFolder(folder)) return nullptr;
  if (missing) {
    d->values_ = std::make_shared<const TextValues>();
    return d;
  }
  d->parse(nullptr);
  return d;
}

bool ScreenSaverDefaults::openExisting(const std::string& folder, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) {
    // Reading a FIFO or a device could block or never end, and writing would replace it. A link
    // was put there on purpose, so its owner is told why the store does not open.
    struct stat link {};
    if (::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      NSLog("saverhost: preferences file %@ is a link to something that is not a regular file; left it alone", path_);
    return false;
  }
  readOnlyFolder_ = !isWritableFolder(folder);
  if (static_cast<unsigned long long>(st.st_size) > IniFileCheck::kLargestFile) {
    // Far more than this store ever writes: parsing it could cost gigabytes. It reads as empty
    // and is kept aside, as a damaged file is, before the first write.
    oversized_ = damaged_ = true;
    values_ = std::make_shared<const TextValues>();
    return true;
  }
  if (auto values = ParsedFileCache::valuesFor(path_, st)) {
    values_ = std::move(values);
    return true;
  }
  parse(&st);
  return true;
}

void ScreenSaverDefaults::parse(const struct stat* before) {
  std::string bytes;
  struct stat opened {};
  switch (readWholeFile(path_, bytes, &opened)) {
    case FileRead::Missing: break;
    case FileRead::Failed: damaged_ = true; break;
    case FileRead::Read: damaged_ = !IniFileCheck::looksLikeIni(bytes); break;
  }
  settings_ = std::make_unique<QSettings>(QString::fromStdString(path_), QSettings::IniFormat);
  // Parsing every section now makes QSettings tell the damage it finds itself.
  const QStringList keys = settings_->allKeys();
  if (settings_->status() == QSettings::FormatError) damaged_ = true;
  if (damaged_ || !before) return;
  // Remembered only when the bytes checked, and the file as it is now, are the one stat saw.
  struct stat after {};
  if (!ParsedFileCache::sameVersion(opened, *before) || ::stat(path_.c_str(), &after) != 0 ||
      !ParsedFileCache::sameVersion(after, *before))
    return;
  auto values = std::make_shared<TextValues>();
  for (const QString& key : keys) {
    QVariant v = settings_->value(key);
    if (v.typeId() == QMetaType::QString) values->emplace(key.toStdString(), v.toString().toStdString());
  }
  ParsedFileCache::remember(path_, *before, std::move(values));
}

QSettings& ScreenSaverDefaults::settings() const {
  if (!settings_) settings_ = std::make_unique<QSettings>(QString::fromStdString(path_), QSettings::IniFormat);
  return *settings_;
}

ScreenSaverDefaults::~ScreenSaverDefaults() = default;

std::optional<std::string> ScreenSaverDefaults::stringForKey(const std::string& key) const {
  if (oversized_) return std::nullopt;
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
  return keepCopyWith([&bytes](int fd) { return writeAllAndSync(fd, bytes); }, suffix, why);
}

bool ScreenSaverDefaults::keepCopyWith(const std::function<bool(int)>& writeCopy, const char* suffix, const char* why) {
  std::string base = path_ + suffix + Date::now().fileNameStamp();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string copy = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return false;
    bool written = writeCopy(fd);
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

bool ScreenSaverDefaults::keepOversizedFile() {
  int from = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  bool kept = from >= 0 && ::fstat(from, &st) == 0 && S_ISREG(st.st_mode);
  const std::string why = "is " + std::to_string(st.st_size) + " bytes, more than a preferences file holds, so it was not read";
  kept = kept && keepCopyWith([from](int to) { return copyAllAndSync(from, to); }, ".unreadable-", why.c_str());
  if (from >= 0) ::close(from);
  // Emptied in place, so that a link at the path and the file's mode stay, and QSettings starts
  // the file afresh instead of parsing it.
  if (kept) {
    int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    kept = fd >= 0;
    if (fd >= 0) ::close(fd);
  }
  if (!kept) {
    NSLog("saverhost: preferences file %@ is too large to read and no copy of it could be kept; left it unchanged",
          path_);
    return false;
  }
  oversized_ = damaged_ = false;
  settings_ = std::make_unique<QSettings>(QString::fromStdString(path_), QSettings::IniFormat);
  return true;
}

bool ScreenSaverDefaults::keepDamagedFile() {
  if (oversized_) return keepOversizedFile();
  std::string bytes;
  if (readWholeFile(path_, bytes) != FileRead::Read || !keepCopy(bytes, ".unreadable-", "could not be read")) {
    NSLog("saverhost: preferences file %@ could not be read and no copy of it could be kept; left it unchanged",
          path_);
    return false;
  }
  damaged_ = false;
  // A fresh object, so that the status after the write tells of the write, not of the damage
  // that the old object met while parsing.
  settings_ = std::make_unique<QSettings>(QString::fromStdString(path_), QSettings::IniFormat);
  return true;
}

bool ScreenSaverDefaults::keepLinesARewriteDrops() {
  std::string bytes;
  if (readWholeFile(path_, bytes) != FileRead::Read || !IniFileCheck::rewriteDropsLines(bytes)) return true;
  if (keepCopy(bytes, ".before-rewrite-", "has lines a rewrite would drop (comments, repeated keys)")) return true;
  NSLog("saverhost: preferences file %@ has lines a rewrite would drop and no copy of it could be kept; "
        "left it unchanged",
        path_);
  return false;
}

// QSettings writes through a link: a temporary file in the folder of the file the link names,
// renamed over it, so the link stays and the file keeps its mode (a dotfile manager's file is the
// user's to set). A file of our own, or a new one, is made private before the first value lands
// in it, since QSettings gives a new file the process's default mode.
void ScreenSaverDefaults::makeFilePrivate() {
  struct stat link {};
  if (::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) return;
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 && st.st_uid == geteuid())
    (void)::fchmod(fd, 0600);
  ::close(fd);
}

bool ScreenSaverDefaults::prepareToWrite() {
  if (writesRefused_) return false;
  if (prepared_) return true;
  if (readOnlyFolder_) {
    NSLog("saverhost: preferences file %@ cannot be changed: this user may not write its folder; the change was not "
          "saved",
          path_);
    writesRefused_ = true;
    return false;
  }
  if (!(damaged_ ? keepDamagedFile() : keepLinesARewriteDrops())) {
    writesRefused_ = true;
    return false;
  }
  makeFilePrivate();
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
  // Still oversized: nothing was written, and parsing the file to sync it is what is avoided.
  if (oversized_) return true;
  // QSettings would wait for a lock left by a writer that is gone until the lock is 30 s old.
  if (prepared_) StaleLockFile::removeIfStale(path_ + ".lock");
  settings().sync();
  ParsedFileCache::forget(path_);
  if (settings().status() == QSettings::NoError) return true;
  // The file a link names is the one replaced, in its own folder.
  std::error_code ec;
  std::filesystem::path target = std::filesystem::canonical(path_, ec);
  if (ec) target = path_;
  struct stat st {};
  NSLog("saverhost: preferences file %@ could not be saved (%@); it holds what it held before", path_,
        whyNotWritable(target.parent_path().string(), ::stat(target.c_str(), &st) == 0 ? st.st_size : 0));
  return false;
}

}  // namespace mw
