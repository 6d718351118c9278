/*
 * Opens the session's idle sources in a fixed order and keeps the first that opens; the reasons of
 * those that fail are gathered into one message.
 */
#include "IdleSourceChooser.hpp"

#include "MutterIdleSource.hpp"
#include "WaylandIdleSource.hpp"
#include "XScreenSaverIdleSource.hpp"
#include "XSyncIdleSource.hpp"

namespace mw::host {

std::unique_ptr<IdleSource> IdleSourceChooser::choose(std::string& errorText) {
  std::string wayland, gnome, x11, x11Counter;
  if (auto source = WaylandIdleSource::open(wayland)) return source;
  if (auto source = MutterIdleSource::open(gnome)) return source;
  // The server's screen saver first: players keep the desktop awake there.
  if (auto source = XScreenSaverIdleSource::open(x11)) return source;
  if (auto source = XSyncIdleSource::open(x11Counter)) return source;
  errorText = "this session offers no idle source: " + wayland + "; " + gnome + "; " + x11 + "; " + x11Counter;
  return nullptr;
}

std::string IdleSourceChooser::describe() {
  std::string why;
  // This opens a real source rather than just looking one up; it is destroyed again when the
  // function returns.
  auto source = choose(why);
  return source ? source->name() : "none (" + why + ")";
}

}  // namespace mw::host
