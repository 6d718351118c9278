// The idle watcher's rules: when the idle source says the session went idle, show the saver as a
// child process unless an inhibitor keeps it away; at the next input, stop it. When the last
// inhibitor goes while the session is idle, the idle time counts afresh. A saver that crashes is
// logged and shown again after a moment while the session stays idle; after three crashes within
// a minute it shows no saver for ten minutes, and then again if the session is still idle. Main
// thread.
#pragma once
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <deque>
#include <memory>

#include "IdleSource.hpp"
#include "SaverChild.hpp"

namespace mw::host {

class DesktopShieldWatcher;
class GnomeSessionInhibitor;
class ScreenSaverService;

class IdleWatcher : public QObject {
  Q_OBJECT
 public:
  static constexpr int kCrashesBeforeBackOff = 3;
  static constexpr std::chrono::seconds kCrashWindow{60};
  static constexpr std::chrono::minutes kBackOff{10};
  // How long after a crash the saver shows again: long enough that a saver which crashes at once
  // does not flash, short enough that an unattended screen does not stay unblanked.
  static constexpr std::chrono::seconds kShowAgainAfterCrash{1};

  // service and gnome may be null (another program serves org.freedesktop.ScreenSaver; no bus).
  IdleWatcher(IdleSource& source, ScreenSaverService* service, GnomeSessionInhibitor* gnome, QString program,
              QStringList saverArguments);
  ~IdleWatcher() override;

  // Stops a showing saver and waits for its end, for the watcher's own end.
  void finish();
  // The desktop's own shield or lock comes first: while it is up no saver shows, and once it is
  // gone the idle time counts afresh.
  void followShield(DesktopShieldWatcher& shield);

 private:
  void idled();
  void resumed();
  void inhibitionChanged();
  void shieldChanged(bool up);
  void startSaver(const char* why);
  void saverEnded(qint64 pid, const QString& how, bool crashed);
  void showAgainIfStillIdle();
  bool inhibited() const;
  bool mayShowSaver() const;
  std::string inhibitorName() const;

  IdleSource& source_;
  ScreenSaverService* service_;
  GnomeSessionInhibitor* gnome_;
  DesktopShieldWatcher* shield_ = nullptr;
  SaverChild child_;
  bool idle_ = false;
  bool wasInhibited_ = false;
  std::deque<std::chrono::steady_clock::time_point> crashes_;
  std::chrono::steady_clock::time_point backOffUntil_{};
  QTimer showAgainTimer_;
};

}  // namespace mw::host
