// Finds a saver bundle, loads its library and answers the factory of its principal class.
// Main thread. A loaded library is never unloaded (RTLD_NODELETE): its views and class entries
// must outlive any thought of closing it.
#pragma once
#include <optional>
#include <string>
#include <variant>

#include "HostError.hpp"
#include "ScreenSaver/ScreenSaverView.hpp"

namespace mw::host {

struct LocatedBundle {
  std::string path;            // absolute, without symbolic links
  std::string principalClass;  // from Info.ini
  std::string executable;      // absolute path of the library
  std::string name;            // for window titles
};

struct LoadedBundle {
  LocatedBundle bundle;
  const ScreenSaverViewFactory* factory = nullptr;
};

class BundleLoader {
 public:
  // The bundle beside the program (as the build tree has it), then the one installed with it at
  // ../lib/saverhost; empty when neither exists.
  static std::string defaultBundlePath();
  // Checks the folder and its Info.ini; does not load code, so it can run before the display opens.
  static std::variant<LocatedBundle, HostError> locate(const std::string& path);
  // Loads the library and finds the principal class. Needs the application object.
  static std::variant<LoadedBundle, HostError> load(const LocatedBundle& bundle);
};

}  // namespace mw::host
