/*
 * Turns a Wayland compositor's idle and resumed events into the idled and resumed signals. open
 * connects and binds a seat and one notifier; start then makes a notification object with the
 * timeout and has the event loop call readEvents whenever the socket is readable. The protocol
 * listeners land in notified, which queues the signals, and restart replaces the notification
 * object so that the count begins anew. A break found by readEvents or flush goes to fail, which
 * sets lost_ and reports it once; reads, flushes and restarts do nothing afterwards.
 */
#include "WaylandIdleSource.hpp"

#include <wayland-client.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"

namespace mw::host {

namespace {

void onGlobal(void* data, wl_registry* registry, uint32_t id, const char* interface, uint32_t version) {
  static_cast<WaylandIdleSource*>(data)->registryGlobal(registry, id, interface, version);
}
// Nothing is done on removal, but the entry must exist: libwayland aborts on an event whose
// listener function is null.
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

void onExtIdled(void* data, ext_idle_notification_v1*) { static_cast<WaylandIdleSource*>(data)->notified(true); }
void onExtResumed(void* data, ext_idle_notification_v1*) { static_cast<WaylandIdleSource*>(data)->notified(false); }
const ext_idle_notification_v1_listener kExtListener = {onExtIdled, onExtResumed};

void onKdeIdle(void* data, org_kde_kwin_idle_timeout*) { static_cast<WaylandIdleSource*>(data)->notified(true); }
void onKdeResumed(void* data, org_kde_kwin_idle_timeout*) { static_cast<WaylandIdleSource*>(data)->notified(false); }
const org_kde_kwin_idle_timeout_listener kKdeListener = {onKdeIdle, onKdeResumed};

}  // namespace

// The variable is checked first because libwayland would otherwise fall back to the socket name
// wayland-0.
std::unique_ptr<WaylandIdleSource> WaylandIdleSource::open(std::string& errorText) {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) {
    errorText = "no Wayland compositor (WAYLAND_DISPLAY is not set)";
    return nullptr;
  }
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    errorText = std::string("cannot connect to the Wayland compositor \"") + name + "\"";
    return nullptr;
  }
  // From here the source owns the connection, so the early returns below disconnect through its
  // destructor.
  std::unique_ptr<WaylandIdleSource> source(new WaylandIdleSource(display, name));
  source->registry_ = wl_display_get_registry(display);
  wl_registry_add_listener(source->registry_, &kRegistryListener, source.get());
  // Globals are announced as events; when the round trip returns, registryGlobal has seen those
  // that existed, and the checks below can rely on it.
  if (wl_display_roundtrip(display) < 0) {
    errorText = std::string("the Wayland compositor \"") + name + "\" did not answer";
    return nullptr;
  }
  // The seat is as necessary as a notifier, since both protocols take one when the notification
  // object is made.
  if (!source->seat_ || (!source->extNotifier_ && !source->kdeIdle_)) {
    errorText = std::string("the Wayland compositor \"") + name + "\" offers neither ext-idle-notify-v1 nor org_kde_kwin_idle";
    return nullptr;
  }
  source->protocol_ = source->extNotifier_ ? Protocol::ExtIdleNotify : Protocol::KdeIdle;
  // Only one of the two is used.
  if (source->extNotifier_ && source->kdeIdle_) {
    org_kde_kwin_idle_destroy(source->kdeIdle_);
    source->kdeIdle_ = nullptr;
  }
  return source;
}

WaylandIdleSource::WaylandIdleSource(wl_display* display, std::string displayName)
    : display_(display), displayName_(std::move(displayName)) {}

// The socket notifier goes before the disconnect closes the descriptor it watches, and the
// notification before the notifier that made it. Disconnecting does not send buffered requests,
// hence the flush for the destroy requests, left out on a lost connection.
WaylandIdleSource::~WaylandIdleSource() {
  notifier_.reset();
  dropNotification();
  if (extNotifier_) ext_idle_notifier_v1_destroy(extNotifier_);
  if (kdeIdle_) org_kde_kwin_idle_destroy(kdeIdle_);
  if (seat_) wl_seat_destroy(seat_);
  if (registry_) wl_registry_destroy(registry_);
  if (!lost_) wl_display_flush(display_);
  wl_display_disconnect(display_);
}

// The first object of each kind wins, so with several seats only the first one announced is
// watched. Binding at version 1 works whatever higher version is offered.
void WaylandIdleSource::registryGlobal(wl_registry* registry, uint32_t id, const char* interface, uint32_t) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat_) {
    seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, id, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0 && !extNotifier_) {
    extNotifier_ = static_cast<ext_idle_notifier_v1*>(wl_registry_bind(registry, id, &ext_idle_notifier_v1_interface, 1));
  } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0 && !kdeIdle_) {
    kdeIdle_ = static_cast<org_kde_kwin_idle*>(wl_registry_bind(registry, id, &org_kde_kwin_idle_interface, 1));
  }
}

std::string WaylandIdleSource::name() const {
  const char* protocol = protocol_ == Protocol::ExtIdleNotify ? "ext-idle-notify-v1" : "org_kde_kwin_idle";
  return std::string(protocol) + " (Wayland compositor \"" + displayName_ + "\")";
}

bool WaylandIdleSource::start(std::chrono::milliseconds timeout, std::string& errorText) {
  timeoutMs_ = static_cast<uint32_t>(timeout.count());
  notifier_ = std::make_unique<QSocketNotifier>(wl_display_get_fd(display_), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &WaylandIdleSource::readEvents);
  makeNotification();
  // Sends the buffered request and dispatches what has come in by then. An idle event among it
  // reaches notified, whose signal waits for the event loop and so comes after start has returned.
  if (wl_display_roundtrip(display_) < 0) {
    errorText = "the Wayland compositor \"" + displayName_ + "\" closed the connection";
    return false;
  }
  return true;
}

// Only buffers the request: the caller must flush or make a round trip, as restart and start do.
// The two protocols take seat and timeout in opposite order.
void WaylandIdleSource::makeNotification() {
  if (protocol_ == Protocol::ExtIdleNotify) {
    extNotification_ = ext_idle_notifier_v1_get_idle_notification(extNotifier_, timeoutMs_, seat_);
    ext_idle_notification_v1_add_listener(extNotification_, &kExtListener, this);
  } else {
    kdeTimeout_ = org_kde_kwin_idle_get_idle_timeout(kdeIdle_, seat_, timeoutMs_);
    org_kde_kwin_idle_timeout_add_listener(kdeTimeout_, &kKdeListener, this);
  }
}

// Clearing the pointers lets this run again, from restart or the destructor, without destroying an
// object twice.
void WaylandIdleSource::dropNotification() {
  if (extNotification_) ext_idle_notification_v1_destroy(extNotification_);
  if (kdeTimeout_) org_kde_kwin_idle_timeout_release(kdeTimeout_);
  extNotification_ = nullptr;
  kdeTimeout_ = nullptr;
}

void WaylandIdleSource::restart() {
  if (lost_) return;
  // Both protocols count from the creation of the notification object.
  dropNotification();
  // Without this a restart while idle would make notified drop the new object's first idle event
  // as a repeat. With a timeout of 300000 ms, a restart 200000 ms into the count puts the next
  // idle event at 500000 ms at the earliest.
  idle_ = false;
  makeNotification();
  flush();
}

void WaylandIdleSource::notified(bool idle) {
  if (idle == idle_) return;
  idle_ = idle;
  // Called inside the display's dispatch: the watcher's answer (which may re-make the
  // notification object) runs after it.
  QMetaObject::invokeMethod(
      this,
      [this, idle] {
        // Uses the captured value, not idle_, which a later event may have changed before this
        // runs.
        if (idle)
          emit idled();
        else
          emit resumed();
      },
      Qt::QueuedConnection);
}

void WaylandIdleSource::flush() {
  // EAGAIN only means that the socket is full: the rest stays buffered for a later flush.
  if (!lost_ && wl_display_flush(display_) < 0 && errno != EAGAIN) fail("the Wayland compositor \"" + displayName_ + "\" closed the connection");
}

void WaylandIdleSource::readEvents() {
  if (lost_) return;
  // Preparing fails while events are still queued, so those are dispatched first. Once it
  // succeeds, it must be matched by a read, which follows below.
  while (wl_display_prepare_read(display_) != 0) {
    if (wl_display_dispatch_pending(display_) < 0) return fail("the Wayland compositor \"" + displayName_ + "\" closed the connection");
  }
  // The socket is readable, so this does not block.
  if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0)
    return fail("the Wayland compositor \"" + displayName_ + "\" closed the connection");
  flush();
}

void WaylandIdleSource::fail(const std::string& why) {
  if (lost_) return;
  lost_ = true;
  // A closed socket stays readable, and an enabled notifier would fire again and again.
  if (notifier_) notifier_->setEnabled(false);
  emit lost(QString::fromStdString(why));
}

}  // namespace mw::host
