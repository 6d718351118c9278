// A muted player on a real mpv core that loads one clip, looping, with a count of status changes:
// what the clip tests of this suite watch.
#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "AVFoundation/AVPlayerItem.hpp"
#include "AVFoundation/AVPlayerLooper.hpp"
#include "AVFoundation/AVQueuePlayer.hpp"

namespace mw::test {

struct LoadedClip {
  std::shared_ptr<AVQueuePlayer> player;
  std::shared_ptr<AVPlayerItem> item;
  std::shared_ptr<AVPlayerLooper> looper;
  std::shared_ptr<NSKeyValueObservation> token;
  std::shared_ptr<std::atomic<int>> changes = std::make_shared<std::atomic<int>>(0);

  bool settled() const { return item->status() != AVPlayerItemStatus::Unknown; }
  std::string errorText() const { return item->error() ? item->error()->localizedDescription() : ""; }
};

inline LoadedClip loadClip(const std::string& path) {
  LoadedClip l;
  l.player = AVQueuePlayer::init();
  l.player->setMuted(true);
  l.player->setAutomaticallyWaitsToMinimizeStalling(false);
  l.player->setPreventsDisplaySleepDuringVideoPlayback(false);
  l.item = AVPlayerItem::initWithURL(URL::fileURLWithPath(path));
  auto changes = l.changes;
  l.token = l.item->observeStatus(NSKeyValueObservingOptionNew, [changes](AVPlayerItem&, const auto&) { ++*changes; });
  l.looper = AVPlayerLooper::playerLooperWithPlayer(l.player, l.item);
  l.player->play();
  return l;
}

}  // namespace mw::test
