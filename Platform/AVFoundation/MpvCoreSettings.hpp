// A plain value, copied between threads by its owners (AVQueuePlayer on the main thread; MpvCore
// under its own lock).
#pragma once

namespace mw {

// What a player's owner may change at any time, as AVQueuePlayer's setters describe it. The player
// keeps the copy its getters answer from (these are its defaults); the core hands it to mpv when it
// is made, and what changed at each apply.
struct MpvCoreSettings {
  bool muted = false;
  bool waitsToMinimizeStalling = true;
  bool preventsDisplaySleep = true;
};

}  // namespace mw
