// saverhost: loads a screen saver bundle and drives its views (see --help).
#include <QApplication>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "BundleLoader.hpp"
#include "CommandLine.hpp"
#include "DescriptorHeadroom.hpp"
#include "ExplainCommand.hpp"
#include "FatalSignalReport.hpp"
#include "FrameLog.hpp"
#include "IdleCommand.hpp"
#include "Foundation/NSDistributedNotificationCenter.hpp"
#include "Foundation/ResourceShortage.hpp"
#include "Foundation/SessionBus.hpp"
#include "PresentationMode.hpp"
#include "SessionBusWatcher.hpp"
#include "StopController.hpp"
#include "StopNotificationDeadline.hpp"
#include "UncaughtExceptionReport.hpp"
#include "XScreenSaverInstaller.hpp"
#include "SessionDisplay.hpp"
#include "RuntimeFolder.hpp"
#include "StandardDescriptors.hpp"

using namespace mw;
using namespace mw::host;

namespace {

int fail(const HostError& error) {
  std::fprintf(stderr, "saverhost: %s\n", error.message.c_str());
  return error.status;
}

int post(int argc, char** argv, const std::string& name) {
  QCoreApplication app(argc, argv);
  auto* center = NSDistributedNotificationCenter::defaultCenter();
  if (!center->isConnected()) return fail({EX_UNAVAILABLE, "no D-Bus session bus: cannot post \"" + name + "\""});
  if (!center->postNotificationName(name)) return fail({EX_UNAVAILABLE, "could not post \"" + name + "\" on the session bus"});
  return EX_OK;
}

int runSaver(int argc, char** argv, const HostOptions& options, const LocatedBundle& located, SessionDisplay& display) {
  // First of all, so that a SIGTERM during start-up (XScreenSaver ending a hack it just started)
  // still ends the host through its ordinary stop, with status 0.
  std::string why;
  if (!StopController::catchStopSignals(why)) return fail({EX_OSERR, why});
  if (!StopController::boundStops(why)) return fail({EX_OSERR, why});
  reportFatalSignals();
  reportUncaughtExceptions();
  // Playing takes address space beyond what the libraries took at start (threads' stacks, the
  // allocator's arenas, decoder pools); the headroom is what a 720p clip took, measured
  // (bench/README.md). Short of that, the first threads of Qt and mpv fail inside the allocator, in
  // a crash or a hang that nothing here could catch, so the host says so and ends before it starts
  // any.
  constexpr size_t kPlayingHeadroom = size_t(176) << 20;
  if (ResourceShortage::memoryShort(kPlayingHeadroom))
    return fail({EX_OSERR, "out of memory: less than 176 MB of address space is left to play a clip"});
  // Qt paints a window 5 ms after its update request by default, which delays every frame (the
  // first one too) by that much. Set while this is the only thread, before Qt reads it.
  if (!qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME")) qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
  // Qt sees no arguments of ours.
  int qtArgc = 1;
  display.guardQtStart();
  QApplication app(qtArgc, argv);
  display.endQtStart();
  (void)argc;
  // libmpv refuses to start under any other numeric locale, and QApplication resets it.
  std::setlocale(LC_NUMERIC, "C");
  // The windows' application id names the desktop entry the package installs, so that a desktop
  // that remembers what it allowed an application (GNOME's permission store) knows the saver.
  QGuiApplication::setDesktopFileName(QStringLiteral("mirawall-saver"));
  // A saver that cannot get the memory to play any clip ends, saying so, rather than stay black.
  ResourceShortage::setHandler([](const std::string& what) {
    fail({EX_OSERR, "out of memory: " + what + "; ending"});
    QCoreApplication::exit(EX_OSERR);
  });
  // The first to ask for the session bus makes Qt's D-Bus thread. Qt's accessibility bridge asks
  // for it by itself with the settings window's first widget; the host asks first, through the
  // helper that keeps that thread's data out of the exit-time leak check.
  (void)sessionBus();
  StopNotificationDeadline::watch();

  auto loaded = BundleLoader::load(located);
  if (auto* error = std::get_if<HostError>(&loaded)) return fail(*error);
  const auto& bundle = std::get<LoadedBundle>(loaded);

  std::unique_ptr<FrameLog> frameLog;
  if (!options.frameLogPath.empty()) {
    frameLog = FrameLog::open(options.frameLogPath, why);
    if (!frameLog) return fail({EX_CANTCREAT, why});
  }

  auto mode = makePresentationMode(options);
  StopController stopController([&mode] { mode->stopViews(); });
  stopController.watchStopSignals();

  ModeContext context{bundle.factory, bundle.bundle.name, frameLog.get(), &stopController};
  if (auto error = mode->start(context)) return fail(*error);
  if (options.stopAfterSeconds) stopController.stopAfter(*options.stopAfterSeconds);
  SessionBusWatcher busWatcher;
  busWatcher.start();

  int status = app.exec();
  // Views go before the application object and the frame log they write to, once the compositor
  // has answered their last frames.
  mode->settleViews();
  mode.reset();
  frameLog.reset();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file, which would otherwise take a closed 0, 1 or 2 as its number.
  StandardDescriptors::keepOpen();
  RuntimeFolder::settle();
  // A display server that closes the connection while Qt still writes to it must end the host
  // with the display's one line, not silently by SIGPIPE: the write fails, Qt sees the broken
  // connection, and the start-up guard says so.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = parseCommandLine(args, std::getenv("XSCREENSAVER_WINDOW"));
  if (!parsed.options) {
    std::fprintf(stderr, "saverhost: %s\n", parsed.error.c_str());
    return EX_USAGE;
  }
  const HostOptions& options = *parsed.options;
  if (options.mode == HostMode::Help) {
    std::fputs(usageText("saverhost").c_str(), stdout);
    return EX_OK;
  }
  if (options.mode == HostMode::Version) {
    std::fputs("saverhost " MW_VERSION "\n", stdout);
    return EX_OK;
  }
  // Before Qt, GLib or a display connection takes any: where they run out, some abort and some hang.
  if (auto error = DescriptorHeadroom::ensure()) return fail(*error);
  if (options.mode == HostMode::Post) return post(argc, argv, options.postName);

  // Even the entry in XScreenSaver's list needs the bundle: its label is the saver's display name.
  auto located = BundleLoader::locateGivenOrDefault(options.bundlePath);
  if (auto* error = std::get_if<HostError>(&located)) return fail(*error);
  if (options.mode == HostMode::InstallXScreenSaver)
    return XScreenSaverInstaller::run(std::get<LocatedBundle>(located).displayName);
  if (options.mode == HostMode::Explain) return ExplainCommand::run(std::get<LocatedBundle>(located), argv[0]);
  if (options.mode == HostMode::Idle) return IdleCommand::run(argv[0], options, std::get<LocatedBundle>(located));
  bool needsX = options.mode == HostMode::ForeignWindow || options.mode == HostMode::Root;
  auto display = SessionDisplay::open(needsX);
  if (auto* error = std::get_if<HostError>(&display)) return fail(*error);
  return runSaver(argc, argv, options, std::get<LocatedBundle>(located), std::get<SessionDisplay>(display));
}
