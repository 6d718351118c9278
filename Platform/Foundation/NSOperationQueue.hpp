// Operation queues; only the main one exists here, and it is the main dispatch queue.
#pragma once
#include <functional>

#include "Dispatch.hpp"
#include "Foundation/PlatformExport.hpp"

namespace mw {

class MW_PLATFORM_EXPORT NSOperationQueue {
 public:
  static NSOperationQueue* mainQueue();
  void addOperationWithBlock(std::function<void()> block) { DispatchQueue::main().async(std::move(block)); }
};

}  // namespace mw
