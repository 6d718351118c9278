#include "AVFoundation/PlayerLoadGate.hpp"

#include <condition_variable>
#include <mutex>

namespace mw {

namespace {

struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool held = false;
};

Gate& gate() {
  // Never destroyed: an event thread may still pass at the end of the process.
  static Gate* g = new Gate();
  return *g;
}

}  // namespace

void PlayerLoadGate::pass() {
  Gate& g = gate();
  std::unique_lock lock(g.mutex);
  g.opened.wait(lock, [&] { return !g.held; });
}

void PlayerLoadGate::setHeld(bool held) {
  Gate& g = gate();
  {
    std::lock_guard lock(g.mutex);
    g.held = held;
  }
  g.opened.notify_all();
}

}  // namespace mw
