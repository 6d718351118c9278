// Qt's Wayland connection with an event queue and a registry of our own. The objects bound from
// that registry, and their events, live on the queue, which only its owner dispatches: Qt's
// queue never calls into our listeners, and ours never into Qt's. Every wait on the compositor
// here has a bound: a compositor that stops answering costs frames, never the main thread. Main
// thread.
#pragma once
#include <chrono>
#include <memory>

#include "Foundation/PlatformExport.hpp"

struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_registry_listener;

namespace mw {

class MW_PLATFORM_EXPORT WaylandQueue {
 public:
  // Long enough for a busy compositor to answer a round trip, short enough that a stop asked for
  // meanwhile still ends the host within a second.
  static constexpr std::chrono::milliseconds kAnswerBound{500};

  // nullptr off Wayland or when the first round trip fails or goes unanswered. The listener sees
  // the compositor's globals during that round trip, with data as given, and binds what it needs.
  static std::unique_ptr<WaylandQueue> open(const wl_registry_listener* listener, void* data);
  // The registry, then the queue: what was bound from the registry must be gone before (its
  // owner's destructor destroys it, so this one is declared first and goes last).
  ~WaylandQueue();
  WaylandQueue(const WaylandQueue&) = delete;
  WaylandQueue& operator=(const WaylandQueue&) = delete;

  wl_display* display() const { return display_; }
  wl_event_queue* queue() const { return queue_; }
  // Sends what is queued, then dispatches this queue's events until the compositor has answered
  // everything sent before, or `bound` has passed. Answers whether it answered; false too when the
  // connection broke.
  bool roundtrip(std::chrono::milliseconds bound = kAnswerBound);

 private:
  WaylandQueue() = default;
  wl_display* display_ = nullptr;
  wl_event_queue* queue_ = nullptr;
  wl_registry* registry_ = nullptr;
};

}  // namespace mw
