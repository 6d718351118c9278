/*
 * Places the saver's view inside an X window that belongs to someone else. The start reads that
 * window's size through the probe, makes one view of the same size and reparents the view's window
 * into the foreign one. From then on a timer compares the window's size with the last one seen,
 * and either resizes the view or stops the host.
 */
#include "ForeignWindowMode.hpp"

#include <cstdio>

#include "StopController.hpp"

namespace mw::host {

namespace {

std::string hexId(unsigned long id) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", id);
  return text;
}

}  // namespace

// QWindow deletes its child windows, so the views are released before foreign_, the parent of the
// view's window.
ForeignWindowMode::~ForeignWindowMode() {
  pollTimer_.stop();
  releaseViews();
  foreign_.reset();
}

std::optional<HostError> ForeignWindowMode::start(const ModeContext& context) {
  stopController_ = context.stopController;
  probe_ = XWindowProbe::open();
  if (!probe_) return HostError{EX_UNAVAILABLE, "cannot open the X display to find the window"};
  // The root window's id replaces the one given to the constructor, so the polling and the
  // messages use it too.
  if (useRoot_) windowId_ = probe_->rootWindow();
  auto size = probe_->sizeOf(windowId_);
  if (!size) return HostError{EX_UNAVAILABLE, "there is no X window " + hexId(windowId_)};
  size_ = *size;

  auto* driver = addView(context, NSMakeRect(0, 0, size_.width, size_.height), false);
  if (!driver) return HostError{EX_SOFTWARE, "the saver made no view"};
  foreign_.reset(QWindow::fromWinId(static_cast<WId>(windowId_)));
  if (!foreign_) return HostError{EX_UNAVAILABLE, "cannot draw into the X window " + hexId(windowId_)};
  viewWindow_ = driver->window();
  viewWindow_->setParent(foreign_.get());
  viewWindow_->setGeometry(0, 0, size_.width, size_.height);
  viewWindow_->show();

  pollTimer_.setInterval(kPollMilliseconds);
  QObject::connect(&pollTimer_, &QTimer::timeout, [this] { poll(); });
  pollTimer_.start();
  startViews();
  announce(std::string(useRoot_ ? "on the root window " : "in the X window ") + hexId(windowId_) + " (" +
           std::to_string(size_.width) + "x" + std::to_string(size_.height) + ")");
  return std::nullopt;
}

void ForeignWindowMode::poll() {
  auto size = probe_->sizeOf(windowId_);
  if (!size) {
    // The timer stops first, so the message and the stop are not repeated at the next tick.
    pollTimer_.stop();
    std::fprintf(stderr, "saverhost: the X window %s is gone; stopping\n", hexId(windowId_).c_str());
    stopController_->stop();
    return;
  }
  if (!(*size == size_)) {
    size_ = *size;
    // The view's frame follows through the window's resize.
    viewWindow_->setGeometry(0, 0, size_.width, size_.height);
  }
}

}  // namespace mw::host
