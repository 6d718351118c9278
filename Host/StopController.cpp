#include "StopController.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "Foundation/NSDistributedNotificationCenter.hpp"
#include "ScreenSaver/ScreenSaverNotifications.hpp"
#include "XScreenSaverHackEnd.hpp"

namespace mw::host {

namespace {

// Written by the handler, read by the event loop; -1 until installed. The process has one.
int signalSocket[2] = {-1, -1};
bool hangUpCaught = false;

extern "C" void onStopSignal(int signal) {
  int saved = errno;
  // The signal's number: XScreenSaver's SIGTERM ends a hack otherwise than an interrupt.
  char byte = static_cast<char>(signal);
  // A full socket already holds a pending stop; losing this byte loses nothing.
  [[maybe_unused]] ssize_t n = ::write(signalSocket[0], &byte, 1);
  errno = saved;
}

}  // namespace

StopController::StopController(std::function<void()> stopViews, bool announce)
    : stopViews_(std::move(stopViews)), announce_(announce) {
  stopAfterTimer_.setSingleShot(true);
  connect(&stopAfterTimer_, &QTimer::timeout, this, &StopController::stop);
}

StopController::~StopController() {
  if (signalNotifier_) {
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    if (hangUpCaught) std::signal(SIGHUP, SIG_DFL);
  }
}

bool StopController::catchStopSignals(std::string& errorText) {
  if (signalSocket[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSocket) != 0) {
    errorText = std::string("cannot watch for signals: ") + std::strerror(errno);
    return false;
  }
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  return true;
}

void StopController::catchHangUp() {
  if (signalSocket[0] < 0) return;
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGHUP, &action, nullptr);
  hangUpCaught = true;
}

void StopController::watchStopSignals() {
  if (signalSocket[1] < 0 || signalNotifier_) return;
  signalNotifier_ = std::make_unique<QSocketNotifier>(signalSocket[1], QSocketNotifier::Read);
  connect(signalNotifier_.get(), &QSocketNotifier::activated, this, &StopController::readSignal);
}

void StopController::readSignal() {
  char buffer[64];
  bool terminated = false;
  for (ssize_t n; (n = ::read(signalSocket[1], buffer, sizeof buffer)) > 0;)
    for (ssize_t i = 0; i < n; ++i) terminated = terminated || buffer[i] == SIGTERM;
  if (terminated && !stopping_ && XScreenSaverHackEnd::startedByXScreenSaver())
    XScreenSaverHackEnd::endBySignalAtExit(SIGTERM);
  stop();
}

void StopController::stopAfter(double seconds) {
  stopAfterTimer_.start(static_cast<int>(seconds * 1000.0));
}

void StopController::stop() {
  if (stopping_) return;
  stopping_ = true;
  stopAfterTimer_.stop();
  // Every saver process on the bus ends on this, this one's own views included (their handler may
  // end the process with status 0 before the loop returns; either way the status is 0).
  if (announce_) NSDistributedNotificationCenter::defaultCenter()->postNotificationName(kScreenSaverWillStopNotification);
  if (stopViews_) stopViews_();
  QCoreApplication::exit(0);
}

}  // namespace mw::host
