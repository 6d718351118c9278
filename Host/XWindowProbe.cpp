/*
 * Turns a failed Xlib request into an empty result: a process-wide error handler sets a flag,
 * which sizeOf reads after the server has answered.
 */
#include "XWindowProbe.hpp"

#include <X11/Xlib.h>

namespace mw::host {

namespace {

bool sawXError = false;

int recordXError(Display*, XErrorEvent*) {
  sawXError = true;
  return 0;
}

}  // namespace

std::unique_ptr<XWindowProbe> XWindowProbe::open() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  return std::unique_ptr<XWindowProbe>(new XWindowProbe(display));
}

XWindowProbe::~XWindowProbe() {
  if (display_) XCloseDisplay(display_);
}

std::optional<WindowSize> XWindowProbe::sizeOf(unsigned long window) {
  // Xlib's default handler ends the process on BadWindow; ours notes it, for this request only.
  XSync(display_, False);
  // The sync above has already delivered errors from earlier requests to the previous handler, so
  // a flag set from here on belongs to this request.
  sawXError = false;
  auto* previous = XSetErrorHandler(recordXError);
  XWindowAttributes attributes {};
  Status ok = XGetWindowAttributes(display_, static_cast<Window>(window), &attributes);
  // Delivers any error still on its way before the previous handler returns.
  XSync(display_, False);
  XSetErrorHandler(previous);
  if (!ok || sawXError || attributes.width <= 0 || attributes.height <= 0) return std::nullopt;
  return WindowSize{attributes.width, attributes.height};
}

unsigned long XWindowProbe::rootWindow() const { return DefaultRootWindow(display_); }

}  // namespace mw::host
