/*
 * Stores one picture under a mutex with a weak reference to its item; publishing posts the live
 * handlers to the main queue, and marking that same picture shown releases a thread blocked in
 * waitUntilShown.
 */
#include "AVFoundation/FirstPictureSlot.hpp"

#include <algorithm>

#include "Foundation/Dispatch.hpp"

namespace mw {

void FirstPictureSlot::publish(const std::shared_ptr<AVPlayerItem>& item, std::shared_ptr<const FirstPicture> picture) {
  std::vector<std::shared_ptr<std::function<void()>>> handlers;
  {
    std::lock_guard lock(mutex_);
    // The same item loaded again (its file rewritten in place) already has its picture on screen,
    // or mpv's frames instead.
    if (item && item_.lock() == item && shown_) return;
    item_ = item;
    picture_ = std::move(picture);
    shown_ = false;
    if (!picture_) return;
    for (const auto& weak : handlers_)
      if (auto handler = weak.lock()) handlers.push_back(std::move(handler));
  }
  // The captured pointer keeps each handler alive until it has run, even if its owner drops it
  // meanwhile.
  for (auto& handler : handlers) DispatchQueue::main().async([handler] { (*handler)(); });
}

std::shared_ptr<const FirstPicture> FirstPictureSlot::pictureFor(const std::shared_ptr<AVPlayerItem>& item) const {
  std::lock_guard lock(mutex_);
  // Without the null test, a null item would equal an expired item_ and get the old picture.
  return item && item_.lock() == item ? picture_ : nullptr;
}

void FirstPictureSlot::addReadyHandler(const std::shared_ptr<std::function<void()>>& handler) {
  std::lock_guard lock(mutex_);
  // A handler added twice keeps one entry, so publish posts it once.
  std::erase_if(handlers_, [&](const auto& weak) { return weak.expired() || weak.lock() == handler; });
  if (handler) handlers_.push_back(handler);
}

void FirstPictureSlot::markShown(const std::shared_ptr<const FirstPicture>& picture) {
  {
    std::lock_guard lock(mutex_);
    // A late report for a picture since replaced must not end the wait for the new one.
    if (picture != picture_) return;
    shown_ = true;
  }
  shownChanged_.notify_all();
}

void FirstPictureSlot::waitUntilShown(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  shownChanged_.wait_for(lock, bound, [this] { 
    return shown_ || !picture_ || std::none_of(handlers_.begin(), handlers_.end(), [](const auto& weak) { return !weak.expired(); });
  });
}

}  // namespace mw
