// The display the host runs on, chosen as Qt would choose it and checked before Qt touches it:
// QT_QPA_PLATFORM when set (the first of its entries that answers), else Wayland when
// WAYLAND_DISPLAY is set, else X11 when DISPLAY is. Modes that draw into X windows take X11 only.
// Main thread, before the QApplication exists.
//
// Workaround(Qt 6.4): Qt ends the process with an abort when its platform cannot connect. The check connects first,
// and an X connection it made stays open until Qt has its own: an X server that resets when its
// last client leaves would otherwise refuse Qt while it resets. Qt's own connection can still fail
// after the check (a server that goes away in between): guardQtStart turns Qt's fatal message then
// into one line and EX_UNAVAILABLE.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "HostError.hpp"

struct _XDisplay;

namespace mw::host {

class SessionDisplay {
 public:
  ~SessionDisplay();
  SessionDisplay(SessionDisplay&&) noexcept;
  SessionDisplay& operator=(SessionDisplay&&) noexcept;

  // Chooses and checks the display; sets QT_QPA_PLATFORM to the choice so that Qt takes it.
  static std::variant<SessionDisplay, HostError> open(bool needsX);

  // The Qt platform plugin chosen ("wayland", "xcb", or what QT_QPA_PLATFORM names).
  const std::string& platform() const { return platform_; }
  bool isWayland() const { return platform_.rfind("wayland", 0) == 0; }

  // From now until endQtStart, a fatal message of Qt ends the process with one line and
  // EX_UNAVAILABLE instead of an abort; Qt's warnings before it are kept back.
  void guardQtStart();
  // Qt is connected: messages go their ordinary way again, the check's connection closes. From
  // now on a connection that breaks ends the host with one line and EX_UNAVAILABLE, not Qt's 1.
  void endQtStart();

 private:
  SessionDisplay() = default;
  std::string platform_;
  _XDisplay* heldX_ = nullptr;
};

}  // namespace mw::host
