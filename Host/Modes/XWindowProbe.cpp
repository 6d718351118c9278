#include "XWindowProbe.hpp"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>

namespace mw::host {

std::unique_ptr<XWindowProbe> XWindowProbe::open() {
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return nullptr;
  }
  auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber && roots.rem > 0; ++i) xcb_screen_next(&roots);
  if (roots.rem <= 0) {
    xcb_disconnect(connection);
    return nullptr;
  }
  return std::unique_ptr<XWindowProbe>(new XWindowProbe(connection, roots.data->root));
}

XWindowProbe::~XWindowProbe() {
  if (connection_) xcb_disconnect(connection_);
}

XWindowProbe::Answer XWindowProbe::sizeOf(unsigned long window, std::chrono::milliseconds bound) {
  // A request of our own, whose error (BadWindow, BadDrawable) comes back with it as its answer:
  // a vanished window is "gone", never a fatal X error.
  auto cookie = xcb_get_geometry(connection_, static_cast<xcb_drawable_t>(window));
  // The connection carries only these small requests, so the flush never waits on a full socket.
  if (xcb_flush(connection_) <= 0) return {Outcome::Gone, {}};
  auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(connection_, cookie.sequence, &reply, &error)) {
      auto* geometry = static_cast<xcb_get_geometry_reply_t*>(reply);
      Answer answer{Outcome::Gone, {}};
      if (geometry && !error && geometry->width > 0 && geometry->height > 0)
        answer = {Outcome::Size, WindowSize{geometry->width, geometry->height}};
      std::free(reply);
      std::free(error);
      return answer;
    }
    if (xcb_connection_has_error(connection_)) return {Outcome::Gone, {}};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // The answer may still come; nobody will ask for it then.
      xcb_discard_reply(connection_, cookie.sequence);
      return {Outcome::Unanswered, {}};
    }
    pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
    ::poll(&readable, 1, static_cast<int>(left.count()));
  }
}

}  // namespace mw::host
