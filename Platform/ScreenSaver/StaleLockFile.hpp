// The lock file beside a preferences file ("<file>.lock", which QSettings takes for each write),
// told stale at once when its writer is gone. QSettings waits for a lock it cannot read the owner
// of (an empty file, from a writer killed between making it and filling it in) until the file is
// 30 s old, with the main thread stopped all that time. A writer holds an exclusive flock on its
// lock file from the moment it makes it, and the kernel lets go of that lock when the writer
// ends: a lock file that nobody holds so, and whose owner cannot be named or is no longer
// running on this machine, is left over. Main thread.
#pragma once
#include <string>

#include "Foundation/PlatformExport.hpp"

namespace mw {

class MW_PLATFORM_EXPORT StaleLockFile {
 public:
  // Removes the lock file at the path, with one log line, when its writer is gone; true when it
  // removed one. A lock file held by a live writer, or of another machine, is left alone.
  static bool removeIfStale(const std::string& lockPath);
};

}  // namespace mw
