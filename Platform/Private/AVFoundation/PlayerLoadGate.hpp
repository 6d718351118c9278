// Where a player's core, having checked a clip (and decoded its first picture), hands it to mpv.
// Open unless the program holds it, to look at what a view shows before its player has any frame
// of its own (the tests do, through PlatformTesting::holdPlayerLoads). Any thread.
#pragma once

#include "Foundation/PlatformExport.hpp"

namespace mw {

class MW_PLATFORM_EXPORT PlayerLoadGate {
 public:
  // Returns at once while open; else once it opens.
  static void pass();
  // While held, every core waits in pass; releasing lets every waiting one go on.
  static void setHeld(bool held);
};

}  // namespace mw
