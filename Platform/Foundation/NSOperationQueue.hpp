// Operation queues; only the main one exists here, and it is the main dispatch queue.
#pragma once
#include <functional>

#include "Dispatch.hpp"

namespace mw {

class NSOperationQueue {
 public:
  static NSOperationQueue* mainQueue();
  void addOperationWithBlock(std::function<void()> block) { DispatchQueue::main().async(std::move(block)); }
};

}  // namespace mw
