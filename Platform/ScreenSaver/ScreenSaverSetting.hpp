// A preference that a saver's choices rest on, as the saver names it for the host: the host's
// --explain shows each with the value the module's preferences hold, and so needs no copy of the
// saver's keys. A view class offers its settings with a static member
//   static std::vector<ScreenSaverSetting> explainedSettings();
// which MW_REGISTER_SCREENSAVER_VIEW finds and keeps in the class's factory; a class without one
// has none to show. Plain data: any thread.
#pragma once
#include <string>

namespace mw {

struct ScreenSaverSetting {
  std::string title;  // what it decides, in a few words ("Picked clip")
  std::string key;    // its key in the module's preferences (ScreenSaverDefaults)
};

}  // namespace mw
