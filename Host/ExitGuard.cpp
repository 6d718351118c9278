/*
 * While armed, a normal exit is cut short by _exit with the same status, skipping exit handlers
 * registered earlier.
 */
#include "ExitGuard.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace mw::host {

namespace {

std::atomic<bool> armed{false};

void endAtOnce(int status, void*) {
  if (!armed.load()) return;
  // _exit would drop unwritten stdio buffers.
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace

void ExitGuard::arm() {
  static bool registered = false;
  // Registered at most once; a failure is retried on the next arm.
  if (!registered) registered = ::on_exit(endAtOnce, nullptr) == 0;
  armed.store(true);
}

void ExitGuard::disarm() { armed.store(false); }

}  // namespace mw::host
