// Asks the X server about windows that Qt does not own: whether a window exists, its size, the
// root window. Main thread. It keeps its own Xlib connection, and catches X errors only around its
// own requests, so a window that vanished is an answer ("gone"), never a fatal X error.
#pragma once
#include <memory>
#include <optional>

struct _XDisplay;

namespace mw::host {

struct WindowSize {
  int width = 0, height = 0;
  bool operator==(const WindowSize&) const = default;
};

class XWindowProbe {
 public:
  // nullptr when the display named by $DISPLAY cannot be opened.
  static std::unique_ptr<XWindowProbe> open();
  ~XWindowProbe();
  XWindowProbe(const XWindowProbe&) = delete;
  XWindowProbe& operator=(const XWindowProbe&) = delete;

  // The window's size, or nothing when no such window exists (any more).
  std::optional<WindowSize> sizeOf(unsigned long window);
  unsigned long rootWindow() const;

 private:
  explicit XWindowProbe(_XDisplay* display) : display_(display) {}
  _XDisplay* display_ = nullptr;
};

}  // namespace mw::host
