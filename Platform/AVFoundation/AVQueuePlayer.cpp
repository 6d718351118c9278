#include "AVFoundation/AVQueuePlayer.hpp"

#include <QCoreApplication>
#include <algorithm>

#include "AVFoundation/MpvCore.hpp"
#include "Foundation/Dispatch.hpp"
#include "Foundation/ResourceShortage.hpp"

namespace mw {

std::shared_ptr<AVQueuePlayer> AVQueuePlayer::init() { return std::shared_ptr<AVQueuePlayer>(new AVQueuePlayer()); }

AVQueuePlayer::~AVQueuePlayer() {
  // The core's event thread cannot stop itself. Should the last reference go there (an observer
  // holding the player), the core is handed to the main thread to be torn down.
  if (core_ && core_->isEventThread()) {
    if (QCoreApplication::instance()) {
      DispatchQueue::main().async([core = std::move(core_)] {});
    } else {
      // No event loop will ever run again: leave the core to the end of the process.
      static_cast<void>(new std::shared_ptr<MpvCore>(std::move(core_)));
    }
  }
}

std::shared_ptr<MpvCore> AVQueuePlayer::sharedCore() {
  if (!core_ && !coreFailed_) {
    core_ = MpvCore::create(settings_);
    coreFailed_ = !core_;
    if (core_) core_->setPaused(!playing_);
  }
  return core_;
}

MpvCore* AVQueuePlayer::core() { return sharedCore().get(); }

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

void AVQueuePlayer::applySettings() {
  if (core_) core_->apply(settings_);
}

void AVQueuePlayer::play() {
  playing_ = true;
  if (core_) core_->setPaused(false);
}

void AVQueuePlayer::pause() {
  playing_ = false;
  if (core_) core_->setPaused(true);
}

void AVQueuePlayer::removeAllItems() {
  bool had = !items_.empty();
  items_.clear();
  if (had && core_) core_->stop();
  notifyDisplayChange();
}

void AVQueuePlayer::insertLoopingItem(const std::shared_ptr<AVPlayerItem>& item) {
  items_ = {item};
  if (auto* c = core()) {
    c->load(item, true);
  } else {
    // Reported later, as a load would: observers are never called from inside this call.
    const bool shortOfMemory = ResourceShortage::memoryShort();
    DispatchQueue::main().async([item, shortOfMemory] {
      item->setStatus(AVPlayerItemStatus::Failed,
                      NSError::withDescription(shortOfMemory ? "out of memory" : "the media player could not start"));
    });
    if (shortOfMemory) ResourceShortage::report("the media player could not start");
  }
  notifyDisplayChange();
}

void AVQueuePlayer::disableLoopingOf(const std::shared_ptr<AVPlayerItem>& item) {
  if (core_ && currentItem() == item) core_->disableLooping();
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
