/*
 * Keeps the idle watcher's two settings in two places: the minutes in the module's preferences,
 * and the start with the session as a desktop entry whose presence alone means on. The entry's
 * path is derived from the preferences path, so both follow the same configuration folder. Reading
 * falls back to a default, while writing reports failure to the caller.
 */
#include "IdleSettings.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "ScreenSaver/ScreenSaverDefaults.hpp"

namespace mw::host {

namespace {

constexpr const char* kEntryName = "saverhost-idle.desktop";

// A desktop entry's Exec value quotes an argument with reserved characters, and escapes within
// the quotes.
std::string quotedForExec(const std::string& argument) {
  // An empty argument has to be quoted as well, or it would vanish from the command line.
  bool plain = !argument.empty();
  for (char c : argument)
    if (std::strchr(" \t\n\"'\\><~|&;$*?#()`%=", c)) plain = false;
  if (plain) return argument;
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // The desktop entry's own escape for a backslash, and a percent sign is a field code.
  std::string escaped;
  // This second pass runs over the quoted text, so the backslashes added above are doubled too:
  // /opt/a$b becomes "/opt/a\$b" and then "/opt/a\\$b".
  for (char c : quoted) {
    if (c == '\\') escaped += "\\\\";
    else if (c == '%') escaped += "%%";
    else escaped += c;
  }
  return escaped;
}

}  // namespace

int IdleSettings::minutes() {
  auto defaults = ScreenSaverDefaults::defaultsForModuleWithName(kModule);
  auto text = defaults ? defaults->stringForKey(kMinutesKey) : std::nullopt;
  // These checks protect std::stoi, which throws on empty text and on overflow: only one to four
  // digits get through, so the number is at most 9999. Signs and spaces lead to the default.
  if (!text || text->empty() || text->size() > 4 || text->find_first_not_of("0123456789") != std::string::npos)
    return kDefaultMinutes;
  int value = std::stoi(*text);
  return value >= 1 && value <= kMaxMinutes ? value : kDefaultMinutes;
}

bool IdleSettings::setMinutes(int minutes) {
  // A value out of range is refused, not clamped, and the stored one stays as it was.
  if (minutes < 1 || minutes > kMaxMinutes) return false;
  auto defaults = ScreenSaverDefaults::defaultsForModuleWithName(kModule);
  if (!defaults) return false;
  defaults->setObject(std::to_string(minutes), kMinutesKey);
  return defaults->synchronize();
}

std::string IdleSettings::autostartPath() {
  // The settings file lies in <config>/saverhost/; the autostart folder in <config>/autostart/.
  std::string settings = ScreenSaverDefaults::pathForModule(kModule);
  // Without this check the steps below would build a relative path, and the entry would land in
  // the working directory.
  if (settings.empty()) return "";
  return std::filesystem::path(settings).parent_path().parent_path() / "autostart" / kEntryName;
}

bool IdleSettings::autostartEnabled() {
  std::string path = autostartPath();
  struct stat st {};
  // Only a regular file counts, and its contents are not read.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IdleSettings::enableAutostart(const std::string& program, bool besideOtherSaver, std::string& errorText) {
  std::string path = autostartPath();
  if (path.empty()) {
    errorText = "no configuration folder (no XDG_CONFIG_HOME, HOME or home folder)";
    return false;
  }
  std::error_code ec;
  // The error code is not examined here; if the folder is missing, opening the temporary file
  // fails and that is reported.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Mirawall Screen Saver\n"
      "Comment=Shows the Mirawall screen saver when the computer is idle\n"
      "Exec=" + quotedForExec(program) + " --idle" + (besideOtherSaver ? " --beside-other-saver" : "") + "\n"
      "Icon=preferences-desktop-screensaver\n"
      "Terminal=false\n"
      "NoDisplay=true\n"
      "X-GNOME-Autostart-enabled=true\n";
  // Written beside and renamed into place, so the session never reads half an entry.
  std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << text;
    // Flushing before the test brings out write errors, such as a full disk, that buffering would
    // hide until the close. The enclosing block then closes the file before the rename.
    out.flush();
    if (!out) {
      errorText = "cannot write " + temporary + ": " + std::strerror(errno);
      ::unlink(temporary.c_str());
      return false;
    }
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    // The message is built before the unlink, which could overwrite errno.
    errorText = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool IdleSettings::disableAutostart(std::string& errorText) {
  std::string path = autostartPath();
  // No configuration folder or no entry already means off, so both count as success. The order
  // matters: errno is read only after unlink has failed.
  if (path.empty() || ::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  errorText = "cannot remove " + path + ": " + std::strerror(errno);
  return false;
}

}  // namespace mw::host
