// Makes exit() from inside the running host end the process cleanly. A saver's stop handler calls
// exit(0) while the event loop runs and its players' threads still decode; running static
// destructors and atexit handlers under those threads races them (a destroyed registry, a freed Qt
// global). Once armed, an exit() that comes before main has finished its own tear-down flushes
// standard I/O and ends the process at once with the status it was given. main's ordinary return
// runs the ordinary tear-down. Main thread.
#pragma once

namespace mw::host {

class ExitGuard {
 public:
  // Registers the handler; call it after the libraries that register exit handlers are loaded, so
  // that it runs before theirs.
  static void arm();
  // main's own tear-down is done; exit handlers may run as usual from here on.
  static void disarm();
};

}  // namespace mw::host
