// A player with a queue of items, on one mpv core of its own. Main thread for every call; the
// core's event thread sets item statuses. Unlike the platform, the queue holds at most the items a
// looper gave it, and rendering is done by an AVPlayerLayer that shows this player.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "AVFoundation/AVPlayerItem.hpp"

namespace mw {

class AVPlayerLooper;
class MpvCore;

class AVQueuePlayer : public std::enable_shared_from_this<AVQueuePlayer> {
 public:
  static std::shared_ptr<AVQueuePlayer> init();
  ~AVQueuePlayer();

  // Muted means no audio track is selected and no audio device is ever opened.
  void setMuted(bool muted);
  bool isMuted() const { return muted_; }
  // Not waiting means the core never pauses to fill its cache.
  void setAutomaticallyWaitsToMinimizeStalling(bool waits);
  bool automaticallyWaitsToMinimizeStalling() const { return waits_; }
  // Not preventing display sleep means the core never inhibits the screen saver.
  void setPreventsDisplaySleepDuringVideoPlayback(bool prevents);
  bool preventsDisplaySleepDuringVideoPlayback() const { return preventsSleep_; }

  void play();
  void pause();
  // 1 while told to play, 0 while paused.
  double rate() const { return playing_ ? 1.0 : 0.0; }

  void removeAllItems();
  std::vector<std::shared_ptr<AVPlayerItem>> items() const { return items_; }
  std::shared_ptr<AVPlayerItem> currentItem() const { return items_.empty() ? nullptr : items_.front(); }

  // The core, made on first use; the layer that shows this player renders from it.
  MpvCore* core();

 private:
  friend class AVPlayerLooper;
  AVQueuePlayer() = default;
  void insertLoopingItem(const std::shared_ptr<AVPlayerItem>& item);
  bool muted_ = false;
  bool waits_ = true;
  bool preventsSleep_ = true;
  bool playing_ = false;
  std::vector<std::shared_ptr<AVPlayerItem>> items_;
  std::unique_ptr<MpvCore> core_;
};

}  // namespace mw
