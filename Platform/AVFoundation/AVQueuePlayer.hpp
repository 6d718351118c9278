// A player with a queue of items, on an mpv core. Main thread for every call; the core's event
// thread sets item statuses. Unlike the platform, the queue holds at most the item a looper gave
// it, rendering is done by an AVPlayerLayer that shows this player, and play before any item only
// marks the player as playing, so that an item loaded later starts at once. A player whose layer
// draws in software shares its core with every other such player of the process that loops the
// same file with the same settings and scaling (SharedVideoStream): the clip is decoded once, and
// it plays while any of those players plays (a paused one's layer keeps the picture it showed).
// Changing one's settings or scaling, or ending its looping, takes it off the shared core, whose
// others go on.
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
class PlayerCoreAccess;
class SharedVideoStream;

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

  // The item the core plays for the current one: its stream's copy while it plays on a stream.
  std::shared_ptr<AVPlayerItem> playedItem() const;

  // How the layer scales the picture (mpv's keepaspect and panscan): part of what players that
  // share a core must have in common.
  void setVideoScaling(bool keepAspect, double panscan);
  // Whether this player may share its core with others, as its layer says: yes while the layer
  // draws in software, no while it draws with OpenGL. A player no layer shows keeps its own.
  void setSharesDecoding(bool shares);
  bool sharesDecoding() const { return sharesDecoding_; }

  // Called on the main thread when the picture must be redrawn without a new frame (the items
  // were removed). The player keeps only a weak reference to the handler.
  void addDisplayChangeHandler(const std::shared_ptr<std::function<void()>>& handler);

 private:
  friend class AVPlayerLooper;
  // The backend's way to the core (Private/AVFoundation/PlayerCoreAccess.hpp).
  friend class PlayerCoreAccess;
  AVQueuePlayer() = default;
  // The core, made on first use (nullptr if mpv cannot start); the layer that shows this player
  // renders from it. While the player shares its stream, the core is the stream's.
  std::shared_ptr<MpvCore> sharedCore();
  void insertLoopingItem(const std::shared_ptr<AVPlayerItem>& item);
  void disableLoopingOf(const std::shared_ptr<AVPlayerItem>& item);
  void notifyDisplayChange();
  void applySettings();
  // Loads the item on a stream: the one that plays it under the same key, or one on this
  // player's own core.
  void playOnStream(const std::shared_ptr<AVPlayerItem>& item);
  // Leaves the stream; the core stays this player's only when nobody else plays on it (and is
  // stopped then when `stop`).
  void leaveStream(bool stop);
  // After a change of settings or scaling: a player alone on its stream keeps it (closed to
  // others, whose key it no longer has); one that shares it plays its item on a stream of its own.
  void settingsChanged();
  // The one copy of the settings: the core is made with it and given it again at each change.
  MpvCoreSettings settings_;
  bool playing_ = false;
  std::vector<std::shared_ptr<AVPlayerItem>> items_;
  bool coreFailed_ = false;
  std::shared_ptr<MpvCore> core_;
  std::shared_ptr<SharedVideoStream> stream_;
  int streamMember_ = -1;
  bool sharesDecoding_ = false;
  bool keepAspect_ = true;
  double panscan_ = 0;
  std::vector<std::weak_ptr<std::function<void()>>> displayHandlers_;
};

}  // namespace mw
