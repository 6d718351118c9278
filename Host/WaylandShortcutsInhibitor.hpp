// Asks a Wayland compositor to pass every key to the full-screen windows, compositor shortcuts
// included (keyboard-shortcuts-inhibit), so that any key ends the saver as it does under X with
// the keyboard grabbed. Main thread. It talks over Qt's own connection, on an event queue of its
// own so that Qt's dispatch never sees its objects. Off Wayland, or where the compositor does not
// offer the protocol, create answers nullptr and the keys take their ordinary way.
#pragma once
#include <map>
#include <memory>

class QWindow;
struct wl_display;
struct wl_event_queue;
struct wl_registry;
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

  wl_display* display_ = nullptr;
  wl_event_queue* queue_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwp_keyboard_shortcuts_inhibit_manager_v1* manager_ = nullptr;
  std::map<QWindow*, zwp_keyboard_shortcuts_inhibitor_v1*> inhibitors_;
};

}  // namespace mw::host
