#include "ScreenSaver/PreferencesLocation.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace mw {

namespace {

bool isAbsolute(const char* path) { return path && path[0] == '/'; }

// A relative XDG_CONFIG_HOME is to be ignored; without HOME the password database names the home
// folder, and without either there is no place for preferences at all (never "/.config").
std::string configHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (isAbsolute(xdg)) return xdg;
  const char* home = std::getenv("HOME");
  if (isAbsolute(home)) return std::string(home) + "/.config";
  const passwd* entry = getpwuid(getuid());
  if (entry && isAbsolute(entry->pw_dir)) return std::string(entry->pw_dir) + "/.config";
  return "";
}

}  // namespace

std::string PreferencesLocation::folder() {
  std::string home = configHome();
  return home.empty() ? std::string() : home + "/saverhost";
}

bool PreferencesLocation::isPlainModuleName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\0' || c == '\n') return false;
  return true;
}

std::string PreferencesLocation::fileForModule(const std::string& moduleName) {
  std::string folder = PreferencesLocation::folder();
  return folder.empty() ? std::string() : folder + "/" + moduleName + ".ini";
}

}  // namespace mw
