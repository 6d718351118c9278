// The main dispatch queue: blocks submitted from any thread run later, one after another, on the
// main thread's Qt event loop, interleaved with the host's calls. Needs a QCoreApplication.
#pragma once
#include <functional>

#include "Foundation/PlatformExport.hpp"

namespace mw {

class MW_PLATFORM_EXPORT DispatchQueue {
 public:
  static DispatchQueue& main();
  // Any thread. The block runs on the main thread after the call returns, never inside it.
  void async(std::function<void()> block);
  // True on the thread that runs the main queue.
  static bool isMainThread();
};

}  // namespace mw
