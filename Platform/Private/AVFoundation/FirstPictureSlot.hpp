// Hands a clip's first picture from the player's event thread, which decodes it while the core
// opens the clip, to the layers that show it on the main thread (several, where players share the
// core). Holds the picture of the
// item loaded last; the layer shows it only while that item is its player's current one and the
// player has drawn no frame of it yet. publish, pictureFor and waitUntilShown: any thread;
// addReadyHandler and markShown: main thread (the handlers run there, posted by publish).
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "AVFoundation/FirstPicture.hpp"

namespace mw {

class AVPlayerItem;

class FirstPictureSlot {
 public:
  void publish(const std::shared_ptr<AVPlayerItem>& item, std::shared_ptr<const FirstPicture> picture);
  // The picture published for this item, else nullptr.
  std::shared_ptr<const FirstPicture> pictureFor(const std::shared_ptr<AVPlayerItem>& item) const;
  // Each layer that shows the core adds one; the slot keeps it only as long as the layer does.
  void addReadyHandler(const std::shared_ptr<std::function<void()>>& handler);
  // The layer put this picture on screen, or mpv's frame in its place.
  void markShown(const std::shared_ptr<const FirstPicture>& picture);
  // Waits, at most `bound`, until the picture published last is on screen, where a layer shows
  // it: mpv's threads, which start with the load, would otherwise take the cores the paint needs
  // (on one core the picture came no sooner than mpv's own frame).
  void waitUntilShown(std::chrono::milliseconds bound);

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<AVPlayerItem> item_;
  std::shared_ptr<const FirstPicture> picture_;
  std::vector<std::weak_ptr<std::function<void()>>> handlers_;
  bool shown_ = false;
  std::condition_variable shownChanged_;
};

}  // namespace mw
