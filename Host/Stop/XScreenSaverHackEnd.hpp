// How a hack ends when XScreenSaver ends it. XScreenSaver ends the hack it runs with SIGTERM, as
// at each new cycle or when it unblanks, and judges how it ended: its own hacks die of that
// signal, and a hack that exits instead, even with status 0, is logged as having "exited
// abnormally". A host that XScreenSaver started therefore stops as always (the stop notification,
// the views' stop) and then dies of the signal too. Main thread.
#pragma once

namespace mw::host {

class XScreenSaverHackEnd {
 public:
  // Whether the process that started this one, and waits on it, is XScreenSaver's (its daemon, or
  // xscreensaver-gfx, which runs the hacks since version 6).
  static bool startedByXScreenSaver();
  // From here on, the end of the process (exit from main or from the saver's own stop handler) is
  // death by `signal` instead, once the output is flushed.
  static void endBySignalAtExit(int signal);
};

}  // namespace mw::host
