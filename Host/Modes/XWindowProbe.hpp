// Asks the X server about windows that Qt does not own: whether a window exists, its size, the
// root window. Main thread. It keeps its own xcb connection, whose errors come back as answers, so
// a window that vanished is an answer ("gone"), never a fatal X error; and it waits for an answer
// only so long, so that a stopped X server costs a poll, not the main thread.
#pragma once
#include <chrono>
#include <memory>
#include <optional>

struct xcb_connection_t;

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

  enum class Outcome { Size, Gone, Unanswered };
  struct Answer {
    Outcome outcome = Outcome::Unanswered;
    WindowSize size;
  };
  // A busy server answers well within this; a bound well under a second leaves a stop its time.
  static constexpr std::chrono::milliseconds kAnswerBound{300};
  // The window's size; Gone when no such window exists (any more) or the connection broke;
  // Unanswered when the server said nothing within the bound.
  Answer sizeOf(unsigned long window, std::chrono::milliseconds bound = kAnswerBound);
  unsigned long rootWindow() const { return root_; }

 private:
  XWindowProbe(xcb_connection_t* connection, unsigned long root) : connection_(connection), root_(root) {}
  xcb_connection_t* connection_ = nullptr;
  unsigned long root_ = 0;
};

}  // namespace mw::host
