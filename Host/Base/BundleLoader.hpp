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
  std::string name;            // for window titles: Name in Info.ini, else the principal class
  std::string displayName;     // what lists of savers show: DisplayName, else name
};

struct LoadedBundle {
  LocatedBundle bundle;
  const ScreenSaverViewFactory* factory = nullptr;
};

class BundleLoader {
 public:
  // The one saver bundle (a folder ending in .saver) beside the program, as the build tree has
  // it, else the one installed with it in ../lib/saverhost. Which saver it is, the host learns from
  // the bundle: it names none. None there, or several in the first folder that holds any, is an
  // error that says to name one.
  static std::variant<std::string, HostError> defaultBundlePath();
  // Checks the folder and its Info.ini; does not load code, so it can run before the display opens.
  static std::variant<LocatedBundle, HostError> locate(const std::string& path);
  // locate on the path given, or on the default bundle when it is empty.
  static std::variant<LocatedBundle, HostError> locateGivenOrDefault(const std::string& given);
  // Loads the library and finds the principal class. Needs the application object.
  static std::variant<LoadedBundle, HostError> load(const LocatedBundle& bundle);
};

}  // namespace mw::host
