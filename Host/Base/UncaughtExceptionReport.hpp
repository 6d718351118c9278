// Ends the host cleanly when an exception escapes to std::terminate on any thread: one line on
// standard error that names it, then status 71 (EX_OSERR) when the system refused a resource (no
// memory, no thread), else 70 (EX_SOFTWARE). Without it, std::terminate aborts: a core dump, and
// a status that says only "SIGABRT". Process-wide; install once, early, on the main thread.
#pragma once

namespace mw::host {

void reportUncaughtExceptions();

}  // namespace mw::host
