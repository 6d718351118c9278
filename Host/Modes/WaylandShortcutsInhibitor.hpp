// Asks a Wayland compositor to pass every key to the full-screen windows, compositor shortcuts
// included (keyboard-shortcuts-inhibit), so that any key ends the saver as it does under X with
// the keyboard grabbed. Main thread. It talks over Qt's own connection, on an event queue of its
// own (WaylandQueue) so that Qt's dispatch never sees its objects. Off Wayland, where the compositor does not
// offer the protocol, or where it would ask the user first in a dialog of its own (GNOME Shell),
// create answers nullptr and the keys take their ordinary way.
#pragma once
#include <map>
#include <memory>

#include "ScreenSaver/WaylandQueue.hpp"

class QWindow;
struct wl_seat;
struct zwp_keyboard_shortcuts_inhibit_manager_v1;
struct zwp_keyboard_shortcuts_inhibitor_v1;

namespace mw::host {

class WaylandShortcutsInhibitor {
 public:
  static std::unique_ptr<WaylandShortcutsInhibitor> create();
  ~WaylandShortcutsInhibitor();
  WaylandShortcutsInhibitor(const WaylandShortcutsInhibitor&) = delete;
  WaylandShortcutsInhibitor& operator=(const WaylandShortcutsInhibitor&) = delete;

  // From now until release, the compositor keeps its shortcuts while the window has the keyboard.
  // The window must have its surface (be shown). Answers whether the request went out.
  bool inhibit(QWindow* window);
  void release(QWindow* window);

 private:
  WaylandShortcutsInhibitor() = default;

  std::unique_ptr<WaylandQueue> wayland_;  // first made, last gone
  wl_seat* seat_ = nullptr;
  zwp_keyboard_shortcuts_inhibit_manager_v1* manager_ = nullptr;
  std::map<QWindow*, zwp_keyboard_shortcuts_inhibitor_v1*> inhibitors_;
};

}  // namespace mw::host
