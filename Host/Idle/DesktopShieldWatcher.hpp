// The desktop's own screen shield or lock, which comes before the saver: GNOME Shell's shield
// (org.gnome.ScreenSaver, served by the Shell as org.gnome.Shell.ScreenShield), and the active
// state of org.freedesktop.ScreenSaver where another program serves it (KDE's screen locker) and
// of MATE's and Cinnamon's screen savers. Each is read once when its name appears (GetActive,
// without waiting on the answer) and followed by its ActiveChanged signal; a name that goes takes
// its state with it. Nothing is ever started on the bus for this. Where XScreenSaver's daemon runs
// on the X display at the start, its blank and lock are followed through its own documented
// interface, xscreensaver-command -time once and -watch after. Main thread.
#pragma once
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QProcess>
#include <QString>
#include <map>
#include <string>

namespace mw::host {

class DesktopShieldWatcher : public QObject, protected QDBusContext {
  Q_OBJECT
 public:
  // withFreedesktop: also follow org.freedesktop.ScreenSaver (false where the watcher serves it).
  DesktopShieldWatcher(QDBusConnection bus, bool withFreedesktop);
  ~DesktopShieldWatcher() override;

  bool up() const;
  // Who put the shield up, for the log: "GNOME Shell's screen shield (org.gnome.Shell.ScreenShield)".
  std::string name() const;

 signals:
  void changed(bool up);

 private slots:
  void activeChanged(bool active);

 private:
  struct Shield {
    QString path, interface;
    const char* label;
    QString owner;  // its unique name on the bus while it is there
    bool active = false;
  };
  void follow(const QString& service, const QString& path, const QString& interface, const char* label);
  void ownerChanged(const QString& service, const QString& owner);
  void followXScreenSaver();
  void xscreensaverSaid();
  void set(const QString& service, bool active);

  QDBusConnection bus_;
  QDBusServiceWatcher names_;
  std::map<QString, Shield> shields_;  // by bus name, and XScreenSaver's by its own
  QProcess xscreensaverWatch_;
  std::string xscreensaverLine_;
  bool up_ = false;
};

}  // namespace mw::host
