// Ends the host: on --stop-after, on SIGTERM or SIGINT, or when a mode asks (user input, a closed
// window, a vanished foreign window). Stopping tells every saver on the bus that the screen saver
// stops (kScreenSaverWillStopNotification), stops each view's animation and quits the event loop
// with status 0. Main thread; the signal handlers only write a byte to a socket that the event loop
// reads, so nothing but that write runs inside a handler.
#pragma once
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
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
