// Hears the stop notification on Qt's D-Bus thread as well, so that a main thread held by a
// stalled display server cannot keep it from ending the host: when the process has an observer
// for it (the saver's full views subscribe; a preview or a small window does not), its arrival
// starts the stop's deadline (StopController::boundStopFromAnyThread). The observer on the main
// thread ends the process as always when the main thread takes the notification in time. Main
// thread for watch(); the receiver it makes lives on Qt's D-Bus thread, which exists already.
#pragma once

namespace mw::host {

class StopNotificationDeadline {
 public:
  // Does nothing without a session bus. Once per process.
  static void watch();
};

}  // namespace mw::host
