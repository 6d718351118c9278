#include "AVFoundation/AVQueuePlayer.hpp"

#include "AVFoundation/MpvCore.hpp"

namespace mw {

std::shared_ptr<AVQueuePlayer> AVQueuePlayer::init() { return std::shared_ptr<AVQueuePlayer>(new AVQueuePlayer()); }
AVQueuePlayer::~AVQueuePlayer() = default;
void AVQueuePlayer::setMuted(bool muted) { muted_ = muted; }
void AVQueuePlayer::setAutomaticallyWaitsToMinimizeStalling(bool waits) { waits_ = waits; }
void AVQueuePlayer::setPreventsDisplaySleepDuringVideoPlayback(bool prevents) { preventsSleep_ = prevents; }
void AVQueuePlayer::play() { playing_ = true; }
void AVQueuePlayer::pause() { playing_ = false; }
void AVQueuePlayer::removeAllItems() { items_.clear(); }
MpvCore* AVQueuePlayer::core() { return core_.get(); }
void AVQueuePlayer::insertLoopingItem(const std::shared_ptr<AVPlayerItem>& item) { items_ = {item}; }

}  // namespace mw
