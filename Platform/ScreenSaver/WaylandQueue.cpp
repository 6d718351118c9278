/*
 * Borrows the wl_display that Qt holds, puts a registry on a separate queue and blocks for one
 * round trip, so the listener has run before open returns.
 */
#include "ScreenSaver/WaylandQueue.hpp"

#include <wayland-client.h>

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
  // The registry inherits the wrapper's queue at creation; moved there afterwards, its first
  // events could already sit on Qt's queue.
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), self->queue_);
  self->registry_ = wl_display_get_registry(wrapper);
  wl_proxy_wrapper_destroy(wrapper);
  // Must precede the round trip, as events dispatched to a proxy without a listener are dropped.
  wl_registry_add_listener(self->registry_, listener, data);
  if (wl_display_roundtrip_queue(display, self->queue_) < 0) return nullptr;
  return self;
}

WaylandQueue::~WaylandQueue() {
  if (registry_) wl_registry_destroy(registry_);
  // Sends the buffered destroy requests now; the connection itself is Qt's and stays open.
  if (display_) wl_display_flush(display_);
  if (queue_) wl_event_queue_destroy(queue_);
}

}  // namespace mw
