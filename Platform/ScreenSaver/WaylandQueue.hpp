// Qt's Wayland connection with an event queue and a registry of our own. The objects bound from
// that registry, and their events, live on the queue, which only its owner dispatches: Qt's
// queue never calls into our listeners, and ours never into Qt's. Main thread.
#pragma once
#include <memory>

#include "Foundation/PlatformExport.hpp"

struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_registry_listener;

namespace mw {

class MW_PLATFORM_EXPORT WaylandQueue {
 public:
  // nullptr off Wayland or when the first round trip fails. The listener sees the compositor's
  // globals during that round trip, with data as given, and binds what it needs.
  static std::unique_ptr<WaylandQueue> open(const wl_registry_listener* listener, void* data);
  // The registry, then the queue: what was bound from the registry must be gone before (its
  // owner's destructor destroys it, so this one is declared first and goes last).
  ~WaylandQueue();
  WaylandQueue(const WaylandQueue&) = delete;
  WaylandQueue& operator=(const WaylandQueue&) = delete;

  wl_display* display() const { return display_; }
  wl_event_queue* queue() const { return queue_; }

 private:
  WaylandQueue() = default;
  wl_display* display_ = nullptr;
  wl_event_queue* queue_ = nullptr;
  wl_registry* registry_ = nullptr;
};

}  // namespace mw
