// The backend's way to a player's mpv core, which AVQueuePlayer keeps out of its public face: the
// layer that shows the player renders from it, and tests read what the core holds. Main thread
// only, like the player.
#pragma once
#include <memory>

#include "AVFoundation/AVQueuePlayer.hpp"

namespace mw {

class MpvCore;

class PlayerCoreAccess {
 public:
  // The core, made on first use (nullptr if mpv cannot start). While the player shares its
  // stream, the core is the stream's.
  static std::shared_ptr<MpvCore> sharedCore(AVQueuePlayer& player) { return player.sharedCore(); }
  static MpvCore* core(AVQueuePlayer& player) { return player.sharedCore().get(); }
  // The core the current item plays on, without making one.
  static std::shared_ptr<MpvCore> currentCore(const AVQueuePlayer& player) { return player.core_; }
};

}  // namespace mw
