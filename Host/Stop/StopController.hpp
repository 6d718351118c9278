// Ends the host: on --stop-after, on SIGTERM or SIGINT, or when a mode asks (user input, a closed
// window, a vanished foreign window). Stopping tells every saver on the bus that the screen saver
// stops (kScreenSaverWillStopNotification), stops each view's animation and quits the event loop
// with status 0. Main thread; the signal handlers only write a byte to a socket that the event loop
// reads, and, in a host whose stops are bounded, start a kernel timer: nothing else runs inside a
// handler.
//
// A bounded stop (boundStops) does not depend on the main thread coming back to the event loop.
// Qt waits on the X server without a bound (its backing store syncs before each paint, and any
// write blocks once the server stops reading), so a stopped X server can hold the main thread for
// good. A stop asked for by SIGTERM, SIGINT, --stop-after (a kernel timer, not a QTimer) or the
// stop notification (heard on Qt's D-Bus thread, see StopNotificationDeadline) therefore starts a
// deadline: when the main thread has not taken the stop within kMainThreadBound, the process ends
// from the timer's handler with status 0 (or dies of SIGTERM under XScreenSaver, as its hacks do),
// without the notification to other savers and without the views' stopAnimation, which only the
// stuck main thread could carry out. Once the main thread takes a stop, it has kOrdinaryStopBound.
#pragma once
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace mw::host {

class StopController : public QObject {
  Q_OBJECT
 public:
  // stopViews: called once, on the first stop, after the notification is posted. A controller that
  // does not announce posts no notification (the idle watcher, which stops its own saver).
  explicit StopController(std::function<void()> stopViews, bool announce = true);
  ~StopController() override;

  // Catches SIGTERM and SIGINT from here on; a signal that comes before the event loop runs waits
  // in the socket. Needs no application object, so it can run first. False with errorText when the
  // signal socket could not be made.
  static bool catchStopSignals(std::string& errorText);
  // Catches SIGHUP as a stop signal too, after catchStopSignals. For the idle watcher: it has no
  // terminal to reload for, and a hang-up must not leave its saver running without it.
  static void catchHangUp();
  // After catchStopSignals, before any thread starts: makes the stops bounded (see above). False
  // with errorText when the kernel timers could not be made.
  static bool boundStops(std::string& errorText);
  // Starts the deadline of a stop asked for elsewhere, if it is not running yet. Any thread, and
  // async-signal-safe.
  static void boundStopFromAnyThread();
  // The main thread carries out a stop (its own, or the saver's exit on the notification): from
  // now on the stop has kOrdinaryStopBound. Main thread.
  static void mainThreadTookStop();
  // A busy main thread still comes back to its event loop well within this; a stuck one never does.
  static constexpr std::chrono::milliseconds kMainThreadBound{800};
  static constexpr std::chrono::milliseconds kOrdinaryStopBound{10'000};
  // Reads caught signals in the event loop; each ends the host as stop() does.
  void watchStopSignals();
  void stopAfter(double seconds);
  void stop();
  bool isStopping() const { return stopping_; }

 private:
  void readSignal();

  std::function<void()> stopViews_;
  QTimer stopAfterTimer_;
  std::unique_ptr<QSocketNotifier> signalNotifier_;
  bool announce_ = true;
  bool stopping_ = false;
};

}  // namespace mw::host
