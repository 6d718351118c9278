// Draws into a window the host did not make: an X window given by id (XScreenSaver's, through
// $XSCREENSAVER_WINDOW or --window-id) or the root window. Workaround(Qt 6.4): such a window tells
// Qt nothing about its size, so its geometry is polled; the view follows its size, and the host stops when the
// window is gone.
#pragma once
#include <QTimer>
#include <QWindow>

#include "PresentationMode.hpp"
#include "XWindowProbe.hpp"

namespace mw::host {

class ForeignWindowMode : public PresentationMode {
 public:
  static constexpr int kPollMilliseconds = 200;

  ForeignWindowMode(unsigned long windowId, bool useRoot) : windowId_(windowId), useRoot_(useRoot) {}
  ~ForeignWindowMode() override;
  std::optional<HostError> start(const ModeContext& context) override;

 private:
  void poll();

  unsigned long windowId_ = 0;
  bool useRoot_ = false;
  std::unique_ptr<XWindowProbe> probe_;
  std::unique_ptr<QWindow> foreign_;
  QWindow* viewWindow_ = nullptr;
  WindowSize size_;
  QTimer pollTimer_;
  StopController* stopController_ = nullptr;
};

}  // namespace mw::host
