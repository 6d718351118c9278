// The host's own settings for starting the saver on idle: the idle time, in the host's settings
// file ($XDG_CONFIG_HOME/saverhost/saverhost.ini, key "IdleMinutes"), and the XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/saverhost-idle.desktop) that starts "saverhost --idle" with the
// session. Main thread.
#pragma once
#include <optional>
#include <string>

namespace mw::host {

class IdleSettings {
 public:
  static constexpr const char* kModule = "saverhost";
  static constexpr const char* kMinutesKey = "IdleMinutes";
  static constexpr int kDefaultMinutes = 10;
  static constexpr int kMaxMinutes = 24 * 60;

  // The set idle time, or the default when none is set or the value is unusable.
  static int minutes();
  static bool setMinutes(int minutes);

  // Where the entry lives; empty when no configuration folder can be named.
  static std::string autostartPath();
  static bool autostartEnabled();
  // Writes the entry for `program` (an absolute path) or removes it; false with errorText. With
  // besideOtherSaver the entry runs the watcher beside the desktop's own screen saver.
  static bool enableAutostart(const std::string& program, bool besideOtherSaver, std::string& errorText);
  static bool disableAutostart(std::string& errorText);
};

}  // namespace mw::host
