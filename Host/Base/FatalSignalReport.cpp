/*
 * Installs one handler for five fatal signals. The handler builds its line in a stack buffer,
 * writes it to standard error and raises the same signal again, so that the default action ends
 * the process.
 */
#include "FatalSignalReport.hpp"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <initializer_list>

namespace mw::host {

namespace {

const char* describe(int signal) {
  switch (signal) {
    case SIGABRT: return "SIGABRT (an abort, as on a failed assertion)";
    case SIGSEGV: return "SIGSEGV (an invalid memory access)";
    case SIGBUS: return "SIGBUS (an invalid memory access)";
    case SIGFPE: return "SIGFPE (an arithmetic fault)";
    case SIGILL: return "SIGILL (an illegal instruction)";
    default: return "a fatal signal";
  }
}

// Only async-signal-safe calls: write and raise.
extern "C" void onFatalSignal(int signal) {
  char line[160] = "saverhost: crashed with ";
  // The bound leaves one byte for the newline and one for the terminating zero.
  std::strncat(line, describe(signal), sizeof line - std::strlen(line) - 2);
  std::strcat(line, "\n");
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line, std::strlen(line));
  // The default action is back (SA_RESETHAND), and the signal is not held back (SA_NODEFER).
  ::raise(signal);
}

}  // namespace

void reportFatalSignals() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  // Without SA_RESETHAND the raise in the handler would enter it again; without SA_NODEFER it
  // would stay pending until the handler returned.
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::sigaction(signal, &action, nullptr);
#endif
}

}  // namespace mw::host
