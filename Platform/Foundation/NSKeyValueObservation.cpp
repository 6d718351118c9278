#include "NSKeyValueObservation.hpp"

#include <algorithm>

namespace mw {

void NSKeyValueObservation::invalidate() {
  if (!state_) return;
  std::unique_lock lock(state_->mutex);
  state_->active = false;
  auto self = std::this_thread::get_id();
  state_->idle.wait(lock, [&] {
    // Waiting for a handler that runs on this very thread would never end.
    bool onlySelf = std::all_of(state_->runningThreads.begin(), state_->runningThreads.end(),
                                [&](std::thread::id t) { return t == self; });
    return state_->running == 0 || onlySelf;
  });
}

}  // namespace mw
