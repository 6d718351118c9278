// saverhost --idle: the idle watcher, a small process of its own started with the session. It
// refuses to run twice in a session, and beside another screen saver unless told to; then it
// serves org.freedesktop.ScreenSaver where nobody does, and runs the IdleWatcher on the session's
// idle source until SIGTERM, SIGINT, SIGHUP or the end of the session, ending with status 0. It never
// loads the saver: it checks the bundle and hands it to each saver child. Main thread.
#pragma once
#include "BundleLoader.hpp"
#include "CommandLine.hpp"

namespace mw::host {

class IdleCommand {
 public:
  static constexpr const char* kWatcherName = "com.mirawall.SaverHost.IdleWatcher";
  static int run(char* programName, const HostOptions& options, const LocatedBundle& bundle);
};

}  // namespace mw::host
