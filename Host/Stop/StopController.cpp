#include "StopController.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "Foundation/NSDistributedNotificationCenter.hpp"
#include "ScreenSaver/ScreenSaverNotifications.hpp"
#include "XScreenSaverHackEnd.hpp"

namespace mw::host {

namespace {

// Written by the handler, read by the event loop; -1 until installed. The process has one.
int signalSocket[2] = {-1, -1};
bool hangUpCaught = false;

// Kernel timers, so that neither a stop asked for nor its bound waits on the main thread, which
// Qt's X11 backing store can hold for good in a wait on a stopped X server (see boundStops).
// Both deliver SIGALRM; the value tells them apart.
enum TimerRole : int { kStopAfterRole = 1, kDeadlineRole = 2 };
bool stopsBounded = false;
timer_t stopAfterTimer {};
timer_t deadlineTimer {};
// Set once the deadline is running; written in handlers and on any thread, hence lock-free.
volatile sig_atomic_t deadlineArmed = 0;
// A host that XScreenSaver runs dies of its SIGTERM, as its hacks do, even when it ends this way.
bool endsBySigtermForXScreenSaver = false;
volatile sig_atomic_t sigtermAsked = 0;

void setTimer(timer_t timer, std::chrono::milliseconds after) {
  itimerspec spec {};
  spec.it_value.tv_sec = static_cast<time_t>(after.count() / 1000);
  spec.it_value.tv_nsec = static_cast<long>(after.count() % 1000) * 1'000'000L;
  // A zero value would disarm the timer instead.
  if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
  ::timer_settime(timer, 0, &spec, nullptr);
}

void askStop(int signal) {
  int saved = errno;
  // The signal's number: XScreenSaver's SIGTERM ends a hack otherwise than an interrupt.
  char byte = static_cast<char>(signal);
  // A full socket already holds a pending stop; losing this byte loses nothing.
  [[maybe_unused]] ssize_t n = ::write(signalSocket[0], &byte, 1);
  if (signal == SIGTERM) sigtermAsked = 1;
  if (stopsBounded) StopController::boundStopFromAnyThread();
  errno = saved;
}

extern "C" void onStopSignal(int signal) { askStop(signal); }

// The main thread did not carry out the stop within its bound: the process ends here, as the
// stop would have ended it, with status 0. Only async-signal-safe calls.
[[noreturn]] void endWithoutMainThread() {
  if (sigtermAsked && endsBySigtermForXScreenSaver) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(SIGTERM, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTERM);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(SIGTERM);
  }
  ::_exit(0);
}

extern "C" void onTimer(int, siginfo_t* info, void*) {
  if (!info || info->si_code != SI_TIMER) return;
  if (info->si_value.sival_int == kStopAfterRole) askStop(SIGALRM);
  if (info->si_value.sival_int == kDeadlineRole) endWithoutMainThread();
}

extern "C" void disarmAtExit() {
  itimerspec off {};
  ::timer_settime(deadlineTimer, 0, &off, nullptr);
  ::timer_settime(stopAfterTimer, 0, &off, nullptr);
}

bool makeTimer(timer_t& timer, TimerRole role) {
  sigevent event {};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGALRM;
  event.sigev_value.sival_int = role;
  return ::timer_create(CLOCK_MONOTONIC, &event, &timer) == 0;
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

bool StopController::boundStops(std::string& errorText) {
  if (stopsBounded) return true;
  if (signalSocket[0] < 0) {
    errorText = "cannot bound a stop: the stop signals are not caught";
    return false;
  }
  struct sigaction action {};
  action.sa_sigaction = onTimer;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  ::sigaction(SIGALRM, &action, nullptr);
  if (!makeTimer(stopAfterTimer, kStopAfterRole) || !makeTimer(deadlineTimer, kDeadlineRole)) {
    errorText = std::string("cannot make the stop timers: ") + std::strerror(errno);
    return false;
  }
  endsBySigtermForXScreenSaver = XScreenSaverHackEnd::startedByXScreenSaver();
  // By the time exit's handlers run, the display is done with; the sanitizers' exit-time checks,
  // which run after this one, must see every end of the process.
  std::atexit(disarmAtExit);
  stopsBounded = true;
  return true;
}

void StopController::boundStopFromAnyThread() {
  if (!stopsBounded || deadlineArmed) return;
  deadlineArmed = 1;
  setTimer(deadlineTimer, kMainThreadBound);
}

void StopController::mainThreadTookStop() {
  if (!stopsBounded) return;
  // The main thread carries out the stop itself now, at its own pace (posting waits on the bus,
  // the views and libmpv's cores go down in order): a slow machine must not cut that short. The
  // longer bound only catches a display server that stalls in the middle of it.
  deadlineArmed = 1;
  setTimer(deadlineTimer, kOrdinaryStopBound);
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
  if (stopsBounded) {
    setTimer(stopAfterTimer, std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0)));
    return;
  }
  stopAfterTimer_.start(static_cast<int>(seconds * 1000.0));
}

void StopController::stop() {
  if (stopping_) return;
  stopping_ = true;
  stopAfterTimer_.stop();
  if (stopsBounded) {
    itimerspec off {};
    ::timer_settime(stopAfterTimer, 0, &off, nullptr);
    mainThreadTookStop();
  }
  // Every saver process on the bus ends on this, this one's own views included (their handler may
  // end the process with status 0 before the loop returns; either way the status is 0).
  if (announce_) NSDistributedNotificationCenter::defaultCenter()->postNotificationName(kScreenSaverWillStopNotification);
  if (stopViews_) stopViews_();
  QCoreApplication::exit(0);
}

}  // namespace mw::host
