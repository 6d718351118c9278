#include "AVFoundation/AVQueuePlayer.hpp"

#include <QCoreApplication>
#include <algorithm>

#include "AVFoundation/MpvCore.hpp"
#include "AVFoundation/SharedVideoStream.hpp"
#include "Foundation/Dispatch.hpp"
#include "Foundation/ResourceShortage.hpp"

namespace mw {

std::shared_ptr<AVQueuePlayer> AVQueuePlayer::init() { return std::shared_ptr<AVQueuePlayer>(new AVQueuePlayer()); }

AVQueuePlayer::~AVQueuePlayer() {
  // The core's event thread cannot stop itself. Should the last reference go there (an observer
  // holding the player), the core is handed to the main thread to be torn down, and the stream,
  // which only the main thread touches, is left there.
  if (core_ && core_->isEventThread()) {
    auto leave = [core = std::move(core_), stream = std::move(stream_), member = streamMember_]() mutable {
      if (stream) stream->leave(member);
      stream.reset();
      core.reset();
    };
    if (QCoreApplication::instance()) {
      DispatchQueue::main().async(std::move(leave));
    } else {
      // No event loop will ever run again: leave the core to the end of the process.
      static_cast<void>(new decltype(leave)(std::move(leave)));
    }
    return;
  }
  if (stream_) stream_->leave(streamMember_);
}

std::shared_ptr<AVPlayerItem> AVQueuePlayer::playedItem() const {
  return stream_ ? stream_->lead() : currentItem();
}

std::shared_ptr<MpvCore> AVQueuePlayer::sharedCore() {
  if (!core_ && !coreFailed_) {
    core_ = MpvCore::create(settings_);
    coreFailed_ = !core_;
    if (core_) {
      core_->setPaused(!playing_);
      core_->setScaling(keepAspect_, panscan_);
    }
  }
  return core_;
}


void AVQueuePlayer::setMuted(bool muted) {
  settings_.muted = muted;
  applySettings();
}

void AVQueuePlayer::setAutomaticallyWaitsToMinimizeStalling(bool waits) {
  settings_.waitsToMinimizeStalling = waits;
  applySettings();
}

void AVQueuePlayer::setPreventsDisplaySleepDuringVideoPlayback(bool prevents) {
  settings_.preventsDisplaySleep = prevents;
  applySettings();
}

void AVQueuePlayer::setVideoScaling(bool keepAspect, double panscan) {
  keepAspect_ = keepAspect;
  panscan_ = panscan;
  applySettings();
}

void AVQueuePlayer::setSharesDecoding(bool shares) {
  if (shares == sharesDecoding_) return;
  sharesDecoding_ = shares;
  applySettings();
}

void AVQueuePlayer::applySettings() {
  if (stream_ && stream_->memberCount() > 1) {
    settingsChanged();
    return;
  }
  if (core_) {
    core_->apply(settings_);
    core_->setScaling(keepAspect_, panscan_);
  }
  if (stream_) settingsChanged();
}

void AVQueuePlayer::settingsChanged() {
  const auto item = currentItem();
  std::optional<SharedStreamKey> key;
  if (sharesDecoding_ && item) key = SharedStreamKey::of(item->url().path(), settings_, keepAspect_, panscan_);
  const bool sameKey = key && stream_->key() && *key == *stream_->key();
  if (sameKey) return;
  if (stream_->memberCount() <= 1) {
    // Alone, the player keeps its core, which already took the change; others with the old key
    // must not find it.
    stream_->closeToOthers();
    return;
  }
  leaveStream(false);
  if (item) playOnStream(item);
  notifyDisplayChange();
}

void AVQueuePlayer::play() {
  playing_ = true;
  if (stream_)
    stream_->setPlaying(streamMember_, true);
  else if (core_)
    core_->setPaused(false);
}

void AVQueuePlayer::pause() {
  playing_ = false;
  if (stream_)
    stream_->setPlaying(streamMember_, false);
  else if (core_)
    core_->setPaused(true);
}

void AVQueuePlayer::removeAllItems() {
  bool had = !items_.empty();
  items_.clear();
  if (had) {
    if (stream_)
      leaveStream(true);
    else if (core_)
      core_->stop();
  }
  notifyDisplayChange();
}

void AVQueuePlayer::leaveStream(bool stop) {
  if (!stream_) return;
  const size_t left = stream_->leave(streamMember_);
  stream_.reset();
  streamMember_ = -1;
  if (left > 0) {
    // The core is the others' now; this player makes one of its own when it needs one.
    core_.reset();
  } else if (stop && core_) {
    core_->stop();
  }
}

void AVQueuePlayer::playOnStream(const std::shared_ptr<AVPlayerItem>& item) {
  leaveStream(false);
  std::optional<SharedStreamKey> key;
  if (sharesDecoding_) key = SharedStreamKey::of(item->url().path(), settings_, keepAspect_, panscan_);
  if (key) {
    if (auto stream = SharedVideoStream::find(*key)) {
      // A core of this player's own that played nothing goes (with the renderer its layer may
      // have on it).
      core_ = stream->core();
      stream_ = std::move(stream);
      streamMember_ = stream_->join(item, playing_);
      return;
    }
  }
  if (auto core = sharedCore()) {
    stream_ = SharedVideoStream::start(key, std::move(core), item);
    streamMember_ = stream_->join(item, playing_);
    return;
  }
  // Reported later, as a load would: observers are never called from inside this call.
  const bool shortOfMemory = ResourceShortage::memoryShort();
  DispatchQueue::main().async([item, shortOfMemory] {
    item->setStatus(AVPlayerItemStatus::Failed,
                    NSError::withDescription(shortOfMemory ? "out of memory" : "the media player could not start"));
  });
  if (shortOfMemory) ResourceShortage::report("the media player could not start");
}

void AVQueuePlayer::insertLoopingItem(const std::shared_ptr<AVPlayerItem>& item) {
  items_ = {item};
  playOnStream(item);
  notifyDisplayChange();
}

void AVQueuePlayer::disableLoopingOf(const std::shared_ptr<AVPlayerItem>& item) {
  if (!stream_ || currentItem() != item) return;
  if (stream_->memberCount() > 1) {
    // The others go on looping the clip: this player's playback of it ends here, at once.
    leaveStream(false);
    notifyDisplayChange();
    return;
  }
  stream_->closeToOthers();
  core_->disableLooping();
}

void AVQueuePlayer::addDisplayChangeHandler(const std::shared_ptr<std::function<void()>>& handler) {
  std::erase_if(displayHandlers_, [](const auto& w) { return w.expired(); });
  displayHandlers_.push_back(handler);
}

void AVQueuePlayer::notifyDisplayChange() {
  auto handlers = displayHandlers_;
  for (auto& weak : handlers)
    if (auto h = weak.lock(); h && *h) (*h)();
}

}  // namespace mw
