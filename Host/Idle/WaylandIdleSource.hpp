// Idle time from a Wayland compositor: ext-idle-notify-v1 where the compositor offers it, else
// KDE's older org_kde_kwin_idle (wlroots before 0.17, so sway 1.7). Both count from the creation
// of a notification object and respect the compositor's own idle inhibitors (a playing film, a
// call). Main thread; the display connection is read from the event loop.
#pragma once
#include <QSocketNotifier>
#include <memory>
#include <string>

#include "IdleSource.hpp"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;
struct org_kde_kwin_idle;
struct org_kde_kwin_idle_timeout;

namespace mw::host {

class WaylandIdleSource : public IdleSource {
  Q_OBJECT
 public:
  enum class Protocol { None, ExtIdleNotify, KdeIdle };

  // Connects to $WAYLAND_DISPLAY and binds the best idle protocol; null with errorText when there
  // is no compositor, or one without either protocol.
  static std::unique_ptr<WaylandIdleSource> open(std::string& errorText);
  ~WaylandIdleSource() override;

  Protocol protocol() const { return protocol_; }
  std::string name() const override;
  bool start(std::chrono::milliseconds timeout, std::string& errorText) override;
  void restart() override;

  // Called from the protocols' listeners.
  void registryGlobal(wl_registry* registry, uint32_t id, const char* interface, uint32_t version);
  void notified(bool idle);

 private:
  WaylandIdleSource(wl_display* display, std::string displayName);
  void makeNotification();
  void dropNotification();
  void readEvents();
  void flush();
  void fail(const std::string& why);

  wl_display* display_ = nullptr;
  std::string displayName_;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  ext_idle_notifier_v1* extNotifier_ = nullptr;
  ext_idle_notification_v1* extNotification_ = nullptr;
  org_kde_kwin_idle* kdeIdle_ = nullptr;
  org_kde_kwin_idle_timeout* kdeTimeout_ = nullptr;
  Protocol protocol_ = Protocol::None;
  std::unique_ptr<QSocketNotifier> notifier_;
  uint32_t timeoutMs_ = 0;
  bool idle_ = false;
  bool lost_ = false;
};

}  // namespace mw::host
