// The lock file beside a preferences file ("<file>.lock", which the store takes for each write, as
// QLockFile makes one), told stale at once when its writer is gone, not when it is old: a writer
// killed between making it and filling it in leaves an empty file that names nobody, and waiting
// for its age would stop the main thread meanwhile. A writer holds an exclusive flock on its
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
