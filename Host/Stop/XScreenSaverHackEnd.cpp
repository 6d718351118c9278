#include "XScreenSaverHackEnd.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace mw::host {

namespace {

int endingSignal = 0;

extern "C" void dieOfEndingSignal() {
  std::fflush(nullptr);
  std::signal(endingSignal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, endingSignal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(endingSignal);
}

}  // namespace

bool XScreenSaverHackEnd::startedByXScreenSaver() {
  char target[4096];
  std::string link = "/proc/" + std::to_string(::getppid()) + "/exe";
  ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  std::string path(target, static_cast<size_t>(n));
  std::string name = path.substr(path.rfind('/') + 1);
  return name == "xscreensaver" || name == "xscreensaver-gfx";
}

void XScreenSaverHackEnd::endBySignalAtExit(int signal) {
  if (endingSignal) return;
  endingSignal = signal;
  // The handlers registered earlier (the libraries' own) are left out, as they are when the
  // signal ends any other hack.
  std::atexit(dieOfEndingSignal);
}

}  // namespace mw::host
