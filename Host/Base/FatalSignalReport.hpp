// Says on standard error why the host ends when a fault ends it: a crash inside a library the host
// runs (the media library, a GL driver, the plug-in) would otherwise leave nothing but an exit
// status. Process-wide; install once, early, on the main thread. The handler writes one line and
// lets the signal end the process as it would have (same status, same core dump). Builds with a
// sanitizer keep the sanitizer's own handlers, whose reports say more.
#pragma once

namespace mw::host {

void reportFatalSignals();

}  // namespace mw::host
