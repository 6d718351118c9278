/*
 * Answers file queries with direct POSIX calls, through one process-wide manager that can be
 * swapped. An override, when set, takes precedence over the built-in instance.
 */
#include "NSFileManager.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mw {

namespace {
std::shared_ptr<NSFileManager>& overrideManager() {
  static std::shared_ptr<NSFileManager> m;
  return m;
}
}  // namespace

NSFileManager& NSFileManager::defaultManager() {
  static NSFileManager real;
  auto& o = overrideManager();
  return o ? *o : real;
}

void NSFileManager::setDefaultManager(std::shared_ptr<NSFileManager> manager) {
  // Releases the previous override without a lock, so a reference taken from defaultManager must
  // not be kept across this call.
  overrideManager() = std::move(manager);
}

bool NSFileManager::isReadableFileAtPath(const std::string& path) const {
  return !path.empty() && ::access(path.c_str(), R_OK) == 0;
}

bool NSFileManager::fileExistsAtPath(const std::string& path) const {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::optional<NSFileAttributes> NSFileManager::attributesOfItemAtPath(const std::string& path, int* error) const {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    // An empty path never reaches stat, so errno would be stale there.
    if (error) *error = path.empty() ? ENOENT : errno;
    return std::nullopt;
  }
  NSFileAttributes a;
  a.modificationDate = Date::fromTimespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  a.size = static_cast<unsigned long long>(st.st_size);
  a.isRegularFile = S_ISREG(st.st_mode);
  a.isDirectory = S_ISDIR(st.st_mode);
  return a;
}

bool NSFileManager::createDirectoryAtPath(const std::string& path, unsigned mode) const {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  auto slash = path.rfind('/');
  // Parents come first: for "/a/b/c" with only "/a" present, this makes "/a/b". A slash at index 0
  // ends the recursion at the root.
  if (slash != std::string::npos && slash > 0 && !createDirectoryAtPath(path.substr(0, slash), mode)) return false;
  // With a trailing slash, as in "/a/b/", the recursion has already made the folder, and EEXIST
  // counts as success.
  return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 || errno == EEXIST;
}

}  // namespace mw
