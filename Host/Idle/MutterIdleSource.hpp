// Idle time from GNOME's compositor: org.gnome.Mutter.IdleMonitor on the session bus, which calls
// back when the idle time reaches a watch's interval and at the first input after that. Main
// thread; the bus's signals arrive through the event loop.
#pragma once
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <memory>

#include "IdleSource.hpp"

namespace mw::host {

class MutterIdleSource : public IdleSource {
  Q_OBJECT
 public:
  static constexpr const char* kService = "org.gnome.Mutter.IdleMonitor";

  // Null with errorText when nobody serves the monitor on the session bus.
  static std::unique_ptr<MutterIdleSource> open(std::string& errorText);
  ~MutterIdleSource() override;

  std::string name() const override;
  bool start(std::chrono::milliseconds timeout, std::string& errorText) override;
  void restart() override;

 private slots:
  void watchFired(uint id);

 private:
  MutterIdleSource();
  // 0 when the call failed.
  uint addIdleWatch(qulonglong intervalMs);
  uint addUserActiveWatch();
  void removeWatch(uint& id);
  qulonglong idleTime();

  QDBusConnection bus_;
  QDBusServiceWatcher serviceWatcher_;
  qulonglong timeout_ = 0;
  // The idle watch (at the timeout, or further on after a restart), and the watch for the next input.
  uint idleWatch_ = 0, activeWatch_ = 0;
  bool idleWatchIsPlain_ = true;
  bool idle_ = false;
};

}  // namespace mw::host
