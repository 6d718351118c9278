// Where the idle watcher learns that the session went idle and that the user came back: a Wayland
// compositor, GNOME's idle monitor, or the X server. Each tells its events as they happen; none
// polls. Main thread.
#pragma once
#include <QObject>
#include <chrono>
#include <string>

namespace mw::host {

class IdleSource : public QObject {
  Q_OBJECT
 public:
  // What `describe` and the watcher's first line call it, e.g. "ext-idle-notify-v1 (Wayland compositor wayland-1)".
  virtual std::string name() const = 0;
  // Begins watching: idled() once the session has had no input for `timeout`, counted from now or
  // from the last input, whichever is later; then resumed() at the next input, and so on.
  // False with errorText when the source cannot be used after all.
  virtual bool start(std::chrono::milliseconds timeout, std::string& errorText) = 0;
  // Counts the timeout afresh from now, idle or not, as after the last inhibitor went away. No
  // resumed() follows for an idle period this cuts short.
  virtual void restart() = 0;

 signals:
  void idled();
  void resumed();
  // The display, compositor or monitor went away: the session has ended.
  void lost(const QString& why);
};

}  // namespace mw::host
