// Where a player's core, having checked a clip (and decoded its first picture), hands it to mpv.
// Open unless a test holds it (PlatformTesting::holdPlayerLoads) to look at what a view shows
// before the player has any frame of its own. Any thread.
#pragma once

namespace mw {

class PlayerLoadGate {
 public:
  // Returns at once while open; else once it opens.
  static void pass();

 private:
  friend class PlatformTesting;
  static void setHeld(bool held);
};

}  // namespace mw
