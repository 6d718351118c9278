/*
 * Hands out one process-wide queue object, created on the first call.
 */
#include "NSOperationQueue.hpp"

namespace mw {

NSOperationQueue* NSOperationQueue::mainQueue() {
  static NSOperationQueue queue;
  return &queue;
}

}  // namespace mw
