// A player with a queue of items, on one mpv core of its own. Main thread for every call; the
// core's event thread sets item statuses. Unlike the platform, the queue holds at most the item a
// looper gave it, rendering is done by an AVPlayerLayer that shows this player, and play before
// any item only marks the player as playing, so that an item loaded later starts at once.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "AVFoundation/AVPlayerItem.hpp"
#include "AVFoundation/MpvCoreSettings.hpp"
#include "Foundation/PlatformExport.hpp"

namespace mw {

class AVPlayerLooper;
class MpvCore;

class MW_PLATFORM_EXPORT AVQueuePlayer : public std::enable_shared_from_this<AVQueuePlayer> {
 public:
  static std::shared_ptr<AVQueuePlayer> init();
  ~AVQueuePlayer();

  // Muted means no audio track is selected and no audio device is ever opened.
  void setMuted(bool muted);
  bool isMuted() const { return settings_.muted; }
  // Not waiting means the core never pauses to fill its cache.
  void setAutomaticallyWaitsToMinimizeStalling(bool waits);
  bool automaticallyWaitsToMinimizeStalling() const { return settings_.waitsToMinimizeStalling; }
  // Not preventing display sleep means the core never inhibits the screen saver.
  void setPreventsDisplaySleepDuringVideoPlayback(bool prevents);
  bool preventsDisplaySleepDuringVideoPlayback() const { return settings_.preventsDisplaySleep; }

  void play();
  void pause();
  // 1 while told to play, 0 while paused.
  double rate() const { return playing_ ? 1.0 : 0.0; }

  void removeAllItems();
  std::vector<std::shared_ptr<AVPlayerItem>> items() const { return items_; }
  std::shared_ptr<AVPlayerItem> currentItem() const { return items_.empty() ? nullptr : items_.front(); }

  // The core, made on first use (nullptr if mpv cannot start); the layer that shows this player
  // renders from it.
  MpvCore* core();
  std::shared_ptr<MpvCore> sharedCore();

  // Called on the main thread when the picture must be redrawn without a new frame (the items
  // were removed). The player keeps only a weak reference to the handler.
  void addDisplayChangeHandler(const std::shared_ptr<std::function<void()>>& handler);

 private:
  friend class AVPlayerLooper;
  AVQueuePlayer() = default;
  void insertLoopingItem(const std::shared_ptr<AVPlayerItem>& item);
  void disableLoopingOf(const std::shared_ptr<AVPlayerItem>& item);
  void notifyDisplayChange();
  void applySettings();
  // The one copy of the settings: the core is made with it and given it again at each change.
  MpvCoreSettings settings_;
  bool playing_ = false;
  std::vector<std::shared_ptr<AVPlayerItem>> items_;
  bool coreFailed_ = false;
  std::shared_ptr<MpvCore> core_;
  std::vector<std::weak_ptr<std::function<void()>>> displayHandlers_;
};

}  // namespace mw
