// One clip to play, made from a file URL. Status and error are set on the owning player's event
// thread as the load proceeds, and status observers are called there. Any thread may read status
// and error. Unlike the platform, an item belongs to at most one player at a time, and only local
// regular files are ever opened: anything else fails with an error text.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>

#include "Foundation/NSError.hpp"
#include "Foundation/NSKeyValueObservation.hpp"
#include "Foundation/PlatformExport.hpp"
#include "Foundation/URL.hpp"

namespace mw {

enum class AVPlayerItemStatus : int { Unknown = 0, ReadyToPlay = 1, Failed = 2 };

class MW_PLATFORM_EXPORT AVPlayerItem : public std::enable_shared_from_this<AVPlayerItem> {
 public:
  using StatusHandler = KeyValueObserverList<AVPlayerItem, AVPlayerItemStatus>::Handler;

  static std::shared_ptr<AVPlayerItem> initWithURL(const URL& url);

  const URL& url() const { return url_; }
  void setPreferredForwardBufferDuration(double seconds) { forwardBuffer_ = seconds; }
  double preferredForwardBufferDuration() const { return forwardBuffer_; }

  AVPlayerItemStatus status() const { return status_.load(); }
  std::shared_ptr<NSError> error() const;

  // Observes "status"; options as NSKeyValueObservingOptions. The handler is not called at
  // registration, only after later changes, on the thread that makes the change.
  std::shared_ptr<NSKeyValueObservation> observeStatus(unsigned options, StatusHandler handler);

  // The platform side: moves the item to a new status (no-op if unchanged) and notifies.
  void setStatus(AVPlayerItemStatus status, std::shared_ptr<NSError> error = nullptr);

 private:
  explicit AVPlayerItem(URL url) : url_(std::move(url)) {}
  URL url_;
  double forwardBuffer_ = 0;
  std::atomic<AVPlayerItemStatus> status_{AVPlayerItemStatus::Unknown};
  mutable std::mutex errorMutex_;
  std::shared_ptr<NSError> error_;
  KeyValueObserverList<AVPlayerItem, AVPlayerItemStatus> statusObservers_;
};

}  // namespace mw
