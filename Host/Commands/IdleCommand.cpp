/*
 * Runs the idle watcher from claiming its place in the session to the end of its event loop. The
 * checks go from signals to the bus, the watcher's name, other savers and the idle source, and a
 * failed one leaves with a line on standard error and a status. Only then are the D-Bus service,
 * the watcher and the stop handling built, each borrowing from those before it. The idle source is
 * started last, once its listeners are in place.
 */
#include "IdleCommand.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <cstdio>
#include <memory>

#include "DesktopShieldWatcher.hpp"
#include "GnomeSessionInhibitor.hpp"
#include "IdleLog.hpp"
#include "IdleSettings.hpp"
#include "IdleSourceChooser.hpp"
#include "IdleWatcher.hpp"
#include "OtherSaverProbe.hpp"
#include "ScreenSaverService.hpp"
#include "StopController.hpp"
#include "Foundation/SessionBus.hpp"

namespace mw::host {

namespace {

// Hands the status back, so a caller can report and leave in a single return.
int refuse(int status, const std::string& line) {
  std::fprintf(stderr, "saverhost: %s\n", line.c_str());
  return status;
}

// Uses the largest unit that divides the time exactly: 3600 gives "1 hour", 5400 "90 minutes" and
// 90 "90 seconds".
std::string spokenTime(std::chrono::seconds time) {
  long s = static_cast<long>(time.count());
  if (s % 3600 == 0) return std::to_string(s / 3600) + (s == 3600 ? " hour" : " hours");
  if (s % 60 == 0) return std::to_string(s / 60) + (s == 60 ? " minute" : " minutes");
  return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

}  // namespace

int IdleCommand::run(char* programName, const HostOptions& options, const LocatedBundle& bundle) {
  std::string why;
  if (!StopController::catchStopSignals(why)) return refuse(EX_OSERR, why);
  StopController::catchHangUp();
  int qtArgc = 1;
  char* qtArgv[] = {programName, nullptr};
  QCoreApplication app(qtArgc, qtArgv);

  QDBusConnection bus = sessionBus();
  if (!bus.isConnected())
    return refuse(EX_UNAVAILABLE, "the idle watcher needs the D-Bus session bus, and there is none (DBUS_SESSION_BUS_ADDRESS)");
  // One watcher per session: the name is the lock, and it goes with the process.
  auto claimed = bus.interface()->registerService(kWatcherName, QDBusConnectionInterface::DontQueueService,
                                                  QDBusConnectionInterface::DontAllowReplacement);
  // An invalid reply counts as a refusal too: without the name there is no proof of being the only
  // watcher.
  if (!claimed.isValid() || claimed.value() != QDBusConnectionInterface::ServiceRegistered) {
    std::string owner = OtherSaverProbe::ownerOf(bus, kWatcherName);
    return refuse(EX_UNAVAILABLE, "an idle watcher already runs in this session" + (owner.empty() ? "" : ": " + owner));
  }
  // Probed before this process publishes its own service below, so that the probe cannot take that
  // for another saver.
  if (!options.besideOtherSaver) {
    std::string other = OtherSaverProbe::find(bus);
    if (!other.empty())
      return refuse(EX_UNAVAILABLE, "another screen saver already runs in this session (" + other +
                                        "); run with --beside-other-saver to show this one as well");
  }

  auto source = IdleSourceChooser::choose(why);
  if (!source) return refuse(EX_UNAVAILABLE, why);
  // A time from the command line wins over the saved setting, which is in minutes: 5 becomes 300
  // seconds.
  auto idleTime = options.idleTime ? *options.idleTime : std::chrono::seconds(std::chrono::minutes(IdleSettings::minutes()));

  // Stays null when the name is already owned or publishing fails. Neither is fatal: the watcher,
  // the shield and the log line below all take the null into account.
  std::unique_ptr<ScreenSaverService> service;
  if (!bus.interface()->isServiceRegistered(ScreenSaverService::kService)) {
    service = std::make_unique<ScreenSaverService>(bus);
    if (!service->publish(why)) {
      idleLog(why + "; inhibitors reach the saver only through the desktop");
      service.reset();
    }
  }
  GnomeSessionInhibitor gnome(bus);

  // The saver child: this program in its full-screen mode, with the checked bundle.
  QStringList childArguments;
  if (!options.frameLogPath.empty()) childArguments << QStringLiteral("--frame-log") << QString::fromStdString(options.frameLogPath);
  // The "--" ends the options, so a bundle path that begins with a dash is still read as a path.
  childArguments << QStringLiteral("--") << QString::fromStdString(bundle.path);
  IdleWatcher watcher(*source, service.get(), &gnome, QCoreApplication::applicationFilePath(), childArguments);
  DesktopShieldWatcher shield(bus, !service);
  watcher.followShield(shield);

  // The callback holds the watcher by reference, so the controller is declared after it and
  // destroyed first.
  StopController stopController([&watcher] { watcher.finish(); }, false);
  stopController.watchStopSignals();
  // Connected before start(), so a loss reported while starting is not missed.
  QObject::connect(source.get(), &IdleSource::lost, &app, [&](const QString& what) {
    idleLog("the session ended (" + what.toStdString() + ")");
    stopController.stop();
  });
  if (!source->start(idleTime, why)) return refuse(EX_UNAVAILABLE, why);
  idleLog("shows the saver after " + spokenTime(idleTime) + " without input; idle source: " + source->name() +
          (service ? "; serving org.freedesktop.ScreenSaver" : ""));
  int status = app.exec();
  // Reached however the loop ended, so finish() must bear being called again after the stop
  // callback.
  watcher.finish();
  return status;
}

}  // namespace mw::host
