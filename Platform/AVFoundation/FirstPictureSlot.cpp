/*
 * Keeps the latest picture with a weak reference to its item, both under one mutex, and tells the
 * main queue when one arrives.
 */
#include "AVFoundation/FirstPictureSlot.hpp"

#include "Foundation/Dispatch.hpp"

namespace mw {

void FirstPictureSlot::publish(const std::shared_ptr<AVPlayerItem>& item, std::shared_ptr<const FirstPicture> picture) {
  std::shared_ptr<std::function<void()>> handler;
  {
    std::lock_guard lock(mutex_);
    item_ = item;
    picture_ = std::move(picture);
    // A null picture still replaces the old one, but no handler is posted.
    if (!picture_) return;
    handler = handler_;
  }
  // The shared copy keeps the function alive until it runs, even if setReadyHandler replaces it
  // meanwhile.
  if (handler) DispatchQueue::main().async([handler] { (*handler)(); });
}

std::shared_ptr<const FirstPicture> FirstPictureSlot::pictureFor(const std::shared_ptr<AVPlayerItem>& item) const {
  std::lock_guard lock(mutex_);
  return item && item_.lock() == item ? picture_ : nullptr;
}

void FirstPictureSlot::setReadyHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  handler_ = handler ? std::make_shared<std::function<void()>>(std::move(handler)) : nullptr;
}

}  // namespace mw
