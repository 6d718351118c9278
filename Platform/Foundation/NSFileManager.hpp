// File-system queries on POSIX. Any thread. Readability is what access(2) answers for the real
// user. The default manager is this POSIX one unless the program put a manager of its own in its
// place (setDefaultManager), before the threads that ask it start.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "Date.hpp"
#include "Foundation/PlatformExport.hpp"

namespace mw {

struct NSFileAttributes {
  std::optional<Date> modificationDate;  // the NSFileModificationDate entry
  unsigned long long size = 0;
  bool isRegularFile = false;
  bool isDirectory = false;
};

class MW_PLATFORM_EXPORT NSFileManager {
 public:
  virtual ~NSFileManager() = default;
  static NSFileManager& defaultManager();
  // defaultManager() answers this manager from now on; nullptr gives the POSIX one back.
  static void setDefaultManager(std::shared_ptr<NSFileManager> manager);

  virtual bool isReadableFileAtPath(const std::string& path) const;
  virtual bool fileExistsAtPath(const std::string& path) const;
  // The attributes of the item (following a final symbolic link), or nothing on failure; then
  // `error`, when given, receives the errno of the failure (0 when there is none to tell).
  virtual std::optional<NSFileAttributes> attributesOfItemAtPath(const std::string& path, int* error = nullptr) const;
  // Makes the folder and any missing folders above it, each with the mode (less the umask); true
  // when the folder was there already or is made, also by another process at the same time
  // (which mkdir tells as EEXIST). Unlike the platform, the mode is a plain number.
  bool createDirectoryAtPath(const std::string& path, unsigned mode) const;
};

}  // namespace mw
