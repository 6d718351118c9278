/*
 * Keeps an item's status and error in step under one lock and tells observers about each change.
 */
#include "AVFoundation/AVPlayerItem.hpp"

namespace mw {

std::shared_ptr<AVPlayerItem> AVPlayerItem::initWithURL(const URL& url) {
  return std::shared_ptr<AVPlayerItem>(new AVPlayerItem(url));
}

std::shared_ptr<NSError> AVPlayerItem::error() const {
  std::lock_guard lock(errorMutex_);
  return error_;
}

std::shared_ptr<NSKeyValueObservation> AVPlayerItem::observeStatus(unsigned options, StatusHandler handler) {
  return statusObservers_.add(options, std::move(handler));
}

void AVPlayerItem::setStatus(AVPlayerItemStatus status, std::shared_ptr<NSError> error) {
  {
    std::lock_guard lock(errorMutex_);
    if (status_.load() == status) return;
    error_ = std::move(error);
    status_.store(status);
  }
  // Runs after the lock is released, so a handler can call error() on this item; the mutex is not
  // recursive.
  statusObservers_.notify(*this, status);
}

}  // namespace mw
