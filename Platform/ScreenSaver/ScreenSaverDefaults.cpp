#include "ScreenSaverDefaults.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "Foundation/Date.hpp"
#include "Foundation/FileDescriptorIO.hpp"
#include "Foundation/IniFile.hpp"
#include "Foundation/NSFileManager.hpp"
#include "Foundation/NSLog.hpp"
#include "Foundation/NSProcessInfo.hpp"
#include "ScreenSaver/ParsedFileCache.hpp"
#include "ScreenSaver/PreferencesLocation.hpp"
#include "ScreenSaver/StaleLockFile.hpp"

namespace mw {

namespace {

bool isWritableFolder(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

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

// A key as the file holds it: a section and a key within it, a '/' between them as QSettings
// reads one ("Group/key"), the root section for a plain key.
std::pair<std::string, std::string> sectionAndKey(const std::string& key) {
  std::string path;
  for (char c : key) {
    char k = c == '\\' ? '/' : c;
    if (k == '/' && (path.empty() || path.back() == '/')) continue;
    path += k;
  }
  if (!path.empty() && path.back() == '/') path.pop_back();
  size_t slash = path.find('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

// The lock file beside the file, held while the file is read and replaced, so that two writers'
// changes never overwrite each other. It is made, locked with flock and filled in with the
// writer's process id, program and machine, as QLockFile does, so that StaleLockFile tells one
// whose writer has ended, whichever made it.
class HeldLock {
 public:
  explicit HeldLock(std::string path) : path_(std::move(path)) {}
  ~HeldLock() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  // False with the reason when the lock could not be taken.
  bool take(std::string& why) {
    // A live writer replaces a file of a few lines in milliseconds.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
      fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ >= 0) {
        (void)::flock(fd_, LOCK_EX | LOCK_NB);
        char host[HOST_NAME_MAX + 1] = {};
        (void)::gethostname(host, sizeof host - 1);
        // Without its owner's lines (a full disk) the lock still holds: its flock tells it is live.
        const std::string owner = std::to_string(::getpid()) + "\n" + NSProcessInfo::processName() + "\n" + host + "\n";
        (void)writeAllAndSync(fd_, owner);
        return true;
      }
      if (errno != EEXIST) {
        why = std::strerror(errno);
        return false;
      }
      if (StaleLockFile::removeIfStale(path_)) continue;
      if (std::chrono::steady_clock::now() >= giveUp) {
        why = "another program held its lock file " + path_ + " for two seconds";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  std::string path_;
  int fd_ = -1;
};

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
  if (!missing) d->parse(nullptr);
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
  if (static_cast<unsigned long long>(st.st_size) > IniFile::kLargestFile) {
    // Far more than this store ever writes: it is damage, not settings. It reads as empty and is
    // kept aside, as a damaged file is, before it is rewritten.
    oversized_ = true;
    return true;
  }
  if (auto file = ParsedFileCache::valuesFor(path_, st)) {
    file_ = std::move(file);
    return true;
  }
  parse(&st);
  return true;
}

void ScreenSaverDefaults::parse(const struct stat* before) {
  std::string bytes;
  struct stat opened {};
  if (readWholeFile(path_, bytes, &opened) != FileRead::Read) return;
  auto file = std::make_shared<const IniFile>(IniFile::parse(bytes));
  file_ = file;
  // Remembered only when the bytes read, and the file as it is now, are the one stat saw.
  struct stat after {};
  if (!before || !ParsedFileCache::sameVersion(opened, *before) || ::stat(path_.c_str(), &after) != 0 ||
      !ParsedFileCache::sameVersion(after, *before))
    return;
  ParsedFileCache::remember(path_, *before, std::move(file));
}

ScreenSaverDefaults::~ScreenSaverDefaults() = default;

std::optional<std::string> ScreenSaverDefaults::stringForKey(const std::string& key) const {
  const auto at = sectionAndKey(key);
  if (auto changed = changes_.find(at); changed != changes_.end()) return changed->second;
  if (!file_) return std::nullopt;
  return file_->text(at.first, at.second);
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
  if (!kept)
    NSLog("saverhost: preferences file %@ is too large to read and no copy of it could be kept; left it unchanged",
          path_);
  return kept;
}

bool ScreenSaverDefaults::readForRewrite(IniFile& file) {
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && static_cast<unsigned long long>(st.st_size) > IniFile::kLargestFile) {
    if (!keepOversizedFile()) return false;
    // Started afresh: nothing of it was read.
    file = IniFile();
    oversized_ = false;
    return true;
  }
  std::string bytes;
  switch (readWholeFile(path_, bytes)) {
    case FileRead::Missing: file = IniFile(); return true;
    case FileRead::Failed:
      NSLog("saverhost: preferences file %@ could not be read and no copy of it could be kept; left it unchanged",
            path_);
      return false;
    case FileRead::Read: break;
  }
  file = IniFile::parse(bytes);
  if (!file.isDamaged()) return true;
  if (!keepCopy(bytes, ".unreadable-", "could not be read")) {
    NSLog("saverhost: preferences file %@ could not be read and no copy of it could be kept; left it unchanged",
          path_);
    return false;
  }
  file.dropDamage();
  return true;
}

bool ScreenSaverDefaults::acceptsChanges() {
  if (writesRefused_) return false;
  if (readOnlyFolder_) {
    NSLog("saverhost: preferences file %@ cannot be changed: this user may not write its folder; the change was not "
          "saved",
          path_);
    writesRefused_ = true;
    return false;
  }
  return true;
}

void ScreenSaverDefaults::setObject(const std::string& value, const std::string& key) {
  if (acceptsChanges()) changes_.insert_or_assign(sectionAndKey(key), value);
}

void ScreenSaverDefaults::removeObjectForKey(const std::string& key) {
  if (acceptsChanges()) changes_.insert_or_assign(sectionAndKey(key), std::nullopt);
}

bool ScreenSaverDefaults::synchronize() {
  if (writesRefused_) return false;
  if (changes_.empty()) return true;
  std::string why;
  HeldLock lock(path_ + ".lock");
  IniFile file;
  if (lock.take(why)) {
    if (!readForRewrite(file)) {
      writesRefused_ = true;
      return false;
    }
    for (const auto& [at, value] : changes_) {
      if (value) file.setText(at.first, at.second, *value);
      else file.remove(at.first, at.second);
    }
    // A file of this user's own, or a new one, is private; one a link names keeps its mode.
    if (file.save(path_, 0600, why)) {
      ParsedFileCache::forget(path_);
      file_ = std::make_shared<const IniFile>(std::move(file));
      changes_.clear();
      return true;
    }
  }
  NSLog("saverhost: preferences file %@ could not be saved (%@); it holds what it held before", path_, why);
  return false;
}

}  // namespace mw
