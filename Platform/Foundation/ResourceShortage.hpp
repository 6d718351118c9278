// A process that cannot get the memory (address space, data segment) it needs to go on. The
// platform cannot tell a media library's failure for want of memory from any other (mpv answers
// "loading failed" either way), so where a load fails it asks whether memory is short now, and
// if so reports the shortage; the host decides what that means for the process (it ends cleanly
// with one line). Not in the platform it imitates. Any thread.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

#include "Foundation/PlatformExport.hpp"

namespace mw {

class MW_PLATFORM_EXPORT ResourceShortage {
 public:
  // True when the process cannot map `bytes` more of private memory now (a reservation that is
  // never touched, so it costs no memory: only the limits on address space and data are met).
  static bool memoryShort(size_t bytes = size_t(64) << 20);
  // Says why the process lacks what it needs. The handler runs once, for the first report, on
  // the main queue; without a handler nothing happens.
  static void report(const std::string& what);
  // Main thread, once, before anything could report.
  static void setHandler(std::function<void(const std::string& what)> handler);
};

}  // namespace mw
