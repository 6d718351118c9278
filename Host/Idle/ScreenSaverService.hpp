// org.freedesktop.ScreenSaver on the session bus, served by the idle watcher where no desktop
// serves it: programs that play a film or hold a call ask it not to start the saver (Inhibit,
// UnInhibit), and an inhibitor lasts until its caller takes it back or leaves the bus. Any
// program on the bus may call it, so what it keeps is bounded, per caller and in all, and what it
// logs of a caller's texts is cut short (InhibitorBounds). Also
// GetActive, SetActive (start or stop the saver now), SimulateUserActivity and ActiveChanged.
// Served at /org/freedesktop/ScreenSaver and at /ScreenSaver, where some programs look. Main
// thread: calls arrive through the event loop.
#pragma once
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QObject>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace mw::host {

class ScreenSaverService : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
 public:
  static constexpr const char* kService = "org.freedesktop.ScreenSaver";

  explicit ScreenSaverService(QDBusConnection bus);
  ~ScreenSaverService() override;
  // Takes the name and serves the object; false with errorText when the name is taken meanwhile.
  bool publish(std::string& errorText);

  bool inhibited() const { return !inhibitors_.empty(); }
  // "APP (REASON)" of the oldest inhibitor, for the log.
  std::string firstInhibitor() const;
  // The watcher tells when its saver shows or ends.
  void setActive(bool active);

 public slots:
  Q_SCRIPTABLE uint Inhibit(const QString& applicationName, const QString& reason);
  Q_SCRIPTABLE void UnInhibit(uint cookie);
  Q_SCRIPTABLE bool GetActive();
  Q_SCRIPTABLE bool SetActive(bool active);
  Q_SCRIPTABLE void SimulateUserActivity();

 signals:
  Q_SCRIPTABLE void ActiveChanged(bool active);
  // For the watcher.
  void inhibitedChanged(bool inhibited);
  void activationRequested(bool active);
  void userActivity();

 private:
  struct Inhibitor {
    QString caller, application, reason;
  };
  void callerLeft(const QString& caller);
  void removeInhibitor(uint cookie, const char* why);
  // Whether another inhibitor of this caller would pass the bounds (InhibitorBounds.hpp); logs
  // the first refusal of each caller that holds its share.
  bool refuses(const QString& caller, const QString& application);

  QDBusConnection bus_;
  QDBusServiceWatcher callers_;
  std::map<uint, Inhibitor> inhibitors_;
  // Each caller's cookies, so that a caller that leaves costs what it held, not what all hold.
  std::map<QString, std::set<uint>> byCaller_;
  std::set<QString> refusedCallers_;  // told once in the log that they hold their share
  uint nextCookie_ = 1;
  bool active_ = false;
  bool published_ = false;
};

}  // namespace mw::host
