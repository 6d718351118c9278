// Picks the best idle source the session offers: a Wayland compositor's idle protocol, then GNOME's
// idle monitor on the session bus, then the X server's own screen saver, then its IDLETIME
// counter (where another program is the server's screen saver). Needs the application
// object (for the bus). Main thread.
#pragma once
#include <memory>
#include <string>

#include "IdleSource.hpp"

namespace mw::host {

class IdleSourceChooser {
 public:
  // Null with errorText (why each source was passed over) when the session offers none.
  static std::unique_ptr<IdleSource> choose(std::string& errorText);
  // One line for --explain and the documentation's examples: the source's name, or why none.
  static std::string describe();
};

}  // namespace mw::host
