/*
 * Binds the seat and the inhibit manager from the compositor's registry, then keeps at most one
 * inhibitor for each window. WaylandQueue::open gets the listener and a Globals on the stack;
 * create moves what was found into the object, which then owns it. inhibit and release flush the
 * shared display themselves, so a request does not wait for Qt's next write.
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
  bool asksTheUser = false;
};

// mutter, GNOME Shell's compositor, offers gtk_shell1 as no other does. GNOME Shell answers every
// request for an inhibitor with a system-modal dialog over the saver, which takes the first key
// for itself; there the saver asks for none, and ends when the keyboard leaves it instead.
constexpr const char* kGnomeShellGlobal = "gtk_shell1";

// Called once for each global the compositor advertises. Only the first seat is bound, and both
// objects are bound at version 1, the lowest, so any compositor that offers them will do.
void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* found = static_cast<Globals*>(data);
  if (std::strcmp(interface, kGnomeShellGlobal) == 0) found->asksTheUser = true;
  if (!found->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
    found->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  else if (std::strcmp(interface, zwp_keyboard_shortcuts_inhibit_manager_v1_interface.name) == 0)
    found->manager = static_cast<zwp_keyboard_shortcuts_inhibit_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_keyboard_shortcuts_inhibit_manager_v1_interface, 1));
}

void globalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {global, globalRemove};

}  // namespace

std::unique_ptr<WaylandShortcutsInhibitor> WaylandShortcutsInhibitor::create() {
  Globals found;
  auto wayland = WaylandQueue::open(&registryListener, &found);
  if (!wayland) return nullptr;
  std::unique_ptr<WaylandShortcutsInhibitor> self(new WaylandShortcutsInhibitor);
  self->wayland_ = std::move(wayland);
  self->seat_ = found.seat;
  self->manager_ = found.manager;
  // Returning nullptr destroys self, whose destructor gives back whichever of the two objects was
  // bound.
  if (!self->manager_ || !self->seat_ || found.asksTheUser) return nullptr;
  return self;
}

// The body runs before the members go, so the queue and connection still exist for these requests.
// Inhibitors go before the manager that made them.
WaylandShortcutsInhibitor::~WaylandShortcutsInhibitor() {
  for (auto& [window, inhibitor] : inhibitors_) zwp_keyboard_shortcuts_inhibitor_v1_destroy(inhibitor);
  if (manager_) zwp_keyboard_shortcuts_inhibit_manager_v1_destroy(manager_);
  if (seat_) wl_seat_destroy(seat_);
}

bool WaylandShortcutsInhibitor::inhibit(QWindow* window) {
  // The protocol makes a second inhibitor for the same surface and seat an error, which would end
  // the connection shared with Qt.
  if (inhibitors_.count(window)) return true;
  auto* native = QGuiApplication::platformNativeInterface();
  auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
  if (!surface) return false;
  inhibitors_[window] = zwp_keyboard_shortcuts_inhibit_manager_v1_inhibit_shortcuts(manager_, surface, seat_);
  wl_display_flush(wayland_->display());
  return true;
}

void WaylandShortcutsInhibitor::release(QWindow* window) {
  auto found = inhibitors_.find(window);
  if (found == inhibitors_.end()) return;
  zwp_keyboard_shortcuts_inhibitor_v1_destroy(found->second);
  inhibitors_.erase(found);
  wl_display_flush(wayland_->display());
}

}  // namespace mw::host
