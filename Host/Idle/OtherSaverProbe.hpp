// Finds another screen saver that already looks after this session: XScreenSaver (the version
// property on one of its windows) or a desktop's own screen saver service on the session bus
// (org.freedesktop.ScreenSaver and the desktops' older names). Main thread.
#pragma once
#include <QDBusConnection>
#include <string>

namespace mw::host {

class OtherSaverProbe {
 public:
  // "" when there is none, else who it is, e.g. "XScreenSaver 6.06" or
  // "org.freedesktop.ScreenSaver, served by gnome-shell (pid 1234)".
  static std::string find(const QDBusConnection& bus);
  // Who owns a name on the bus: "COMMAND (pid N)", or "" when nobody does.
  static std::string ownerOf(const QDBusConnection& bus, const QString& name);
};

}  // namespace mw::host
