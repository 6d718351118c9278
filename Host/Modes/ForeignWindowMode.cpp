/*
 * Shows one saver view inside an X window that already exists. Starting opens a probe, settles
 * which window id to use and measures that window; only then does it make the view, put the view's
 * window under a QWindow wrapper and show it. From then on a timer probes the size again: a change
 * resizes the view's window, and a vanished window ends the host through the stop controller.
 */
#include "ForeignWindowMode.hpp"

#include <cstdio>

#include "StopController.hpp"

namespace mw::host {

namespace {

std::string hexId(unsigned long id) {
  char text[32];
  // A 64-bit id fits with room to spare: prefix, 16 digits and terminator take 19 bytes. An id of
  // 255 gives 0xff.
  std::snprintf(text, sizeof text, "0x%lx", id);
  return text;
}

}  // namespace

ForeignWindowMode::~ForeignWindowMode() {
  pollTimer_.stop();
  // The base destructor releases views too, but it runs after foreign_ is destroyed, which is too
  // late for a child of that window.
  releaseViews();
  foreign_.reset();
}

std::optional<HostError> ForeignWindowMode::start(const ModeContext& context) {
  stopController_ = context.stopController;
  probe_ = XWindowProbe::open();
  if (!probe_) return HostError{EX_UNAVAILABLE, "cannot open the X display to find the window"};
  // In root mode the constructor's id is only a placeholder, so it is replaced before the first
  // probe.
  if (useRoot_) windowId_ = probe_->rootWindow();
  auto answer = probe_->sizeOf(windowId_);
  // Fatal here, unlike in poll: without a first size there is no frame to give the view.
  if (answer.outcome == XWindowProbe::Outcome::Unanswered)
    return HostError{EX_UNAVAILABLE, "the X server does not answer about the window " + hexId(windowId_)};
  if (answer.outcome == XWindowProbe::Outcome::Gone) return HostError{EX_UNAVAILABLE, "there is no X window " + hexId(windowId_)};
  size_ = answer.size;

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
  auto answer = probe_->sizeOf(windowId_);
  // A server that says nothing now may answer at the next poll; the window is not gone for that.
  if (answer.outcome == XWindowProbe::Outcome::Unanswered) return;
  if (answer.outcome == XWindowProbe::Outcome::Gone) {
    pollTimer_.stop();
    std::fprintf(stderr, "saverhost: the X window %s is gone; stopping\n", hexId(windowId_).c_str());
    stopController_->stop();
    return;
  }
  if (!(answer.size == size_)) {
    size_ = answer.size;
    // The view's frame follows through the window's resize.
    viewWindow_->setGeometry(0, 0, size_.width, size_.height);
  }
}

}  // namespace mw::host
