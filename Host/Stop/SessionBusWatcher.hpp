// Notices when the session bus the host is connected to goes away while the saver runs, and says
// so once on standard error. The saver goes on showing its views and still stops on user input,
// signals and --stop-after; only stop notifications from other programs can no longer arrive.
// Main thread. The bus connection gives no signal of its own for this, so the watcher polls.
#pragma once
#include <QTimer>

namespace mw::host {

class SessionBusWatcher {
 public:
  SessionBusWatcher();
  SessionBusWatcher(const SessionBusWatcher&) = delete;
  SessionBusWatcher& operator=(const SessionBusWatcher&) = delete;
  // Starts watching if the host is connected now; a host that never had a bus has said so already.
  void start();

 private:
  void check();
  QTimer timer_;
};

}  // namespace mw::host
