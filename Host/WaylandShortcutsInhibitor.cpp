/*
 * Finds the compositor's seat and shortcuts-inhibit manager in one blocking roundtrip, then keeps
 * one inhibitor object per window. create() fills every handle before it hands the object out, so
 * inhibit() and release() use them without checking. Both send requests over Qt's display
 * connection and flush at once, waiting for no reply. The destructor gives back what was bound,
 * but leaves the connection itself open.
 */
#include "WaylandShortcutsInhibitor.hpp"

#include <wayland-client.h>

#include <QGuiApplication>
#include <QWindow>
#include <cstring>
#include <qpa/qplatformnativeinterface.h>

#include "keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h"

namespace mw::host {

namespace {

struct Globals {
  wl_seat* seat = nullptr;
  zwp_keyboard_shortcuts_inhibit_manager_v1* manager = nullptr;
};

// Runs once per advertised global during the roundtrip in create(). Only the first seat is bound,
// so with two seats the second one's shortcuts stay with the compositor.
void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* found = static_cast<Globals*>(data);
  if (!found->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
    found->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  else if (std::strcmp(interface, zwp_keyboard_shortcuts_inhibit_manager_v1_interface.name) == 0)
    found->manager = static_cast<zwp_keyboard_shortcuts_inhibit_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_keyboard_shortcuts_inhibit_manager_v1_interface, 1));
}

// Has to exist though it does nothing: libwayland aborts when an event arrives for a null listener
// entry.
void globalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {global, globalRemove};

}  // namespace

std::unique_ptr<WaylandShortcutsInhibitor> WaylandShortcutsInhibitor::create() {
  if (!QGuiApplication::platformName().startsWith("wayland")) return nullptr;
  auto* native = QGuiApplication::platformNativeInterface();
  auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
  if (!display) return nullptr;
  std::unique_ptr<WaylandShortcutsInhibitor> self(new WaylandShortcutsInhibitor);
  self->display_ = display;
  self->queue_ = wl_display_create_queue(display);
  // The registry (and every object made from it) lives on the queue of our own.
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), self->queue_);
  self->registry_ = wl_display_get_registry(wrapper);
  wl_proxy_wrapper_destroy(wrapper);
  Globals found;
  // The listener keeps the address of this local, so the queue must not be dispatched once
  // create() has returned.
  wl_registry_add_listener(self->registry_, &registryListener, &found);
  if (wl_display_roundtrip_queue(display, self->queue_) < 0) return nullptr;
  // Stored before the check, so that if just one of the two was offered, the destructor still
  // releases it.
  self->seat_ = found.seat;
  self->manager_ = found.manager;
  if (!self->manager_ || !self->seat_) return nullptr;
  return self;
}

WaylandShortcutsInhibitor::~WaylandShortcutsInhibitor() {
  // Inhibitors go before their manager, and the queue goes last, after the proxies attached to it.
  for (auto& [window, inhibitor] : inhibitors_) zwp_keyboard_shortcuts_inhibitor_v1_destroy(inhibitor);
  if (manager_) zwp_keyboard_shortcuts_inhibit_manager_v1_destroy(manager_);
  if (seat_) wl_seat_destroy(seat_);
  if (registry_) wl_registry_destroy(registry_);
  if (display_) wl_display_flush(display_);
  if (queue_) wl_event_queue_destroy(queue_);
}

bool WaylandShortcutsInhibitor::inhibit(QWindow* window) {
  // A second inhibitor for the same surface and seat is a protocol error, so a repeated call sends
  // nothing.
  if (inhibitors_.count(window)) return true;
  auto* native = QGuiApplication::platformNativeInterface();
  auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
  if (!surface) return false;
  inhibitors_[window] = zwp_keyboard_shortcuts_inhibit_manager_v1_inhibit_shortcuts(manager_, surface, seat_);
  wl_display_flush(display_);
  return true;
}

void WaylandShortcutsInhibitor::release(QWindow* window) {
  auto found = inhibitors_.find(window);
  if (found == inhibitors_.end()) return;
  zwp_keyboard_shortcuts_inhibitor_v1_destroy(found->second);
  inhibitors_.erase(found);
  wl_display_flush(display_);
}

}  // namespace mw::host
