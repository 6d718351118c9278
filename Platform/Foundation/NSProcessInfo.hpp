// What the running program knows of itself. Any thread. Unlike the platform, there is no shared
// process-information object: each answer is a plain call.
#pragma once
#include <string>
#include "Foundation/PlatformExport.hpp"

namespace mw {

class MW_PLATFORM_EXPORT NSProcessInfo {
 public:
  // The absolute path of the running program as the kernel names it (links resolved); empty
  // when it cannot be told.
  static std::string executablePath();
  // The file name of the running program; "?" when it cannot be told.
  static std::string processName();
};

}  // namespace mw
