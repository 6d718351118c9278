#include "ScreenSaver/WaylandQueue.hpp"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

namespace mw {

std::unique_ptr<WaylandQueue> WaylandQueue::open(const wl_registry_listener* listener, void* data) {
  if (!QGuiApplication::platformName().startsWith("wayland")) return nullptr;
  auto* native = QGuiApplication::platformNativeInterface();
  auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
  if (!display) return nullptr;
  std::unique_ptr<WaylandQueue> self(new WaylandQueue);
  self->display_ = display;
  self->queue_ = wl_display_create_queue(display);
  // The registry, and so every object bound from it, is made on the queue of our own.
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), self->queue_);
  self->registry_ = wl_display_get_registry(wrapper);
  wl_proxy_wrapper_destroy(wrapper);
  wl_registry_add_listener(self->registry_, listener, data);
  if (!self->roundtrip()) return nullptr;
  return self;
}

bool WaylandQueue::roundtrip(std::chrono::milliseconds bound) {
  // wl_display_roundtrip_queue, with a deadline: Qt's event thread reads the same connection, so
  // reading takes part in libwayland's prepare/read protocol as that thread does.
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue_);
  wl_callback* callback = wl_display_sync(wrapper);
  wl_proxy_wrapper_destroy(wrapper);
  bool answered = false;
  static const wl_callback_listener listener = {
      [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback_add_listener(callback, &listener, &answered);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  bool broken = false;
  while (!answered && !broken) {
    if (wl_display_prepare_read_queue(display_, queue_) != 0) {
      broken = wl_display_dispatch_queue_pending(display_, queue_) < 0;
      continue;
    }
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display_);
      broken = true;
      break;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
    int ready = left.count() > 0 ? ::poll(&fd, 1, static_cast<int>(left.count())) : 0;
    if (ready <= 0) {
      wl_display_cancel_read(display_);
      if (ready < 0 && errno == EINTR) continue;
      break;
    }
    broken = wl_display_read_events(display_) < 0 || wl_display_dispatch_queue_pending(display_, queue_) < 0;
  }
  // An answer that comes later goes to an object that is gone, and libwayland drops it.
  wl_callback_destroy(callback);
  return answered && !broken;
}

WaylandQueue::~WaylandQueue() {
  if (registry_) wl_registry_destroy(registry_);
  // Sends the buffered destroy requests now; the connection itself is Qt's and stays open.
  if (display_) wl_display_flush(display_);
  if (queue_) wl_event_queue_destroy(queue_);
}

}  // namespace mw
