// The file descriptors the host needs before it starts anything: Qt, GLib, the display
// connection, D-Bus and mpv each take some, and where they run out they abort (GLib) or wait for
// an answer that never comes (xcb, whose replies carry descriptors), instead of failing. So the
// host makes sure of enough descriptors up front, raising its own soft limit when the hard limit
// allows, and otherwise ends at once with one line. Main thread, before any other thread starts.
#pragma once
#include <optional>

#include "HostError.hpp"

namespace mw::host {

class DescriptorHeadroom {
 public:
  // Free descriptors the host wants at start. A full-screen saver with its settings window, a
  // frame log and the session bus peaks at about 12 beyond the standard three; the rest, three
  // times that, is for hardware decoding and rendering, more screens, and the open panel's
  // folder watchers.
  static constexpr long kNeeded = 48;

  // Nothing when kNeeded descriptors are free (perhaps after raising the soft limit); otherwise
  // the error to end with (EX_OSERR).
  static std::optional<HostError> ensure();
};

}  // namespace mw::host
