/*
 * Replaces the terminate handler with one that rethrows the current exception to learn its type,
 * writes one line built in a stack buffer, and leaves through _exit with a status that depends on
 * the type. The catch clauses go from the derived types to std::exception, since the first match
 * wins.
 */
#include "UncaughtExceptionReport.hpp"

#include <sysexits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

namespace mw::host {

namespace {

void writeLine(const char* what, const char* detail) {
  // No allocation here: the reason we got here may be that there is no memory left.
  char line[320] = "saverhost: ";
  std::strncat(line, what, sizeof line - std::strlen(line) - 2);
  if (detail && *detail) {
    std::strncat(line, " (", sizeof line - std::strlen(line) - 2);
    // One byte less than the calls around it, so that a long detail, cut off, still leaves room
    // for the closing parenthesis.
    std::strncat(line, detail, sizeof line - std::strlen(line) - 3);
    std::strncat(line, ")", sizeof line - std::strlen(line) - 2);
  }
  std::strcat(line, "\n");
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line, std::strlen(line));
}

[[noreturn]] void onTerminate() {
  int status = EX_SOFTWARE;
  try {
    // When std::terminate was called with no exception in flight, nothing is thrown and the next
    // line reports that.
    if (auto current = std::current_exception()) std::rethrow_exception(current);
    writeLine("ended by an internal error", "std::terminate");
  } catch (const std::bad_alloc& e) {
    writeLine("out of memory", e.what());
    status = EX_OSERR;
  } catch (const std::system_error& e) {
    const int code = e.code().value();
    // The codes are errno values only in these two categories; a thread that cannot start arrives
    // as EAGAIN.
    const bool shortage = e.code().category() == std::generic_category() || e.code().category() == std::system_category()
                              ? (code == ENOMEM || code == EAGAIN || code == EMFILE || code == ENFILE)
                              : false;
    writeLine(shortage ? "out of system resources" : "ended by an internal error", e.what());
    if (shortage) status = EX_OSERR;
  } catch (const std::exception& e) {
    writeLine("ended by an internal error", e.what());
  } catch (...) {
    writeLine("ended by an internal error", "an unknown exception");
  }
  // Other threads may still hold locks that static destructors would take.
  ::_exit(status);
}

}  // namespace

void reportUncaughtExceptions() { std::set_terminate(onTerminate); }

}  // namespace mw::host
