// The idle watcher's rules: when the idle source says the session went idle, show the saver as a
// child process unless an inhibitor keeps it away; at the next input, stop it. When the last
// inhibitor goes while the session is idle, the idle time counts afresh. A saver that crashes is
// logged and the watcher waits for the next idle; after three crashes within a minute it shows no
// saver for ten minutes. Main thread.
#pragma once
#include <QObject>
#include <QStringList>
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
  bool inhibited() const;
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
};

}  // namespace mw::host
