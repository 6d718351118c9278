// Where the preferences files of screen saver modules live: $XDG_CONFIG_HOME/saverhost (an
// absolute XDG_CONFIG_HOME only), else ~/.config/saverhost from HOME or, without HOME, from the
// password database; never "/.config". Any thread.
#pragma once
#include <string>
#include "Foundation/PlatformExport.hpp"

namespace mw {

class MW_PLATFORM_EXPORT PreferencesLocation {
 public:
  // The folder of the preferences files; empty when no configuration folder can be named.
  static std::string folder();
  // Whether the name can name a file in that folder: not empty, ".", "..", and no "/", NUL or
  // line break.
  static bool isPlainModuleName(const std::string& moduleName);
  // "<folder>/<module>.ini"; empty when no configuration folder can be named.
  static std::string fileForModule(const std::string& moduleName);
};

}  // namespace mw
