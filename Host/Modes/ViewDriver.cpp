/*
 * Runs a view's animation from a timer and copies its window's size into the view's frame. Size
 * tracking begins with the first call of window(), so until then resizes do not reach the view.
 * Ticks, start and stop ask the view itself whether it is animating.
 */
#include "ViewDriver.hpp"

#include <cmath>

#include "FrameLog.hpp"

namespace mw::host {

namespace {

// Zero, negative and non-finite intervals become 1/30 s, which rounds to 33 ms; 0.0002 s rounds to
// 0 and is raised to 1 ms, and 120 s is cut to 60000 ms.
int intervalMilliseconds(double seconds) {
  // A view may ask for any interval; keep the timer to something that can run.
  if (!std::isfinite(seconds) || seconds <= 0) seconds = 1.0 / 30;
  double ms = std::round(seconds * 1000.0);
  if (ms < 1) ms = 1;
  if (ms > 60'000) ms = 60'000;
  return static_cast<int>(ms);
}

}  // namespace

ViewDriver::ViewDriver(std::shared_ptr<ScreenSaverView> view, int index, FrameLog* frameLog)
    : view_(std::move(view)), index_(index) {
  animationTimer_.setTimerType(Qt::PreciseTimer);
  connect(&animationTimer_, &QTimer::timeout, this, [this] {
    if (view_->isAnimating()) view_->animateOneFrame();
  });
  if (frameLog) {
    view_->setPresentedFrameHandler([frameLog, index](double position) { frameLog->framePresented(position, index); });
  }
}

ViewDriver::~ViewDriver() {
  animationTimer_.stop();
  // The handler points at the frame log, which may go first.
  view_->setPresentedFrameHandler({});
}

QWindow* ViewDriver::window() {
  QWindow* w = view_->viewWindow();
  if (!w) {
    if (!standIn_) {
      standIn_ = std::make_unique<QWindow>();
      standIn_->resize(static_cast<int>(view_->frame().size.width), static_cast<int>(view_->frame().size.height));
    }
    w = standIn_.get();
  }
  if (!tracking_) {
    tracking_ = true;
    connect(w, &QWindow::widthChanged, this, &ViewDriver::syncFrameToWindow);
    connect(w, &QWindow::heightChanged, this, &ViewDriver::syncFrameToWindow);
  }
  return w;
}

void ViewDriver::syncFrameToWindow() {
  QWindow* w = view_->viewWindow() ? view_->viewWindow() : standIn_.get();
  if (!w || w->width() <= 0 || w->height() <= 0) return;
  NSSize size{double(w->width()), double(w->height())};
  // Setting an equal size again is skipped, since width and height changes arrive as separate
  // signals.
  if (!(view_->frame().size == size)) view_->setFrameSize(size);
}

void ViewDriver::start() {
  if (view_->isAnimating()) return;
  view_->startAnimation();
  // The interval is read after startAnimation, so one the view sets there counts; a later change
  // waits for the next start.
  animationTimer_.start(intervalMilliseconds(view_->animationTimeInterval()));
}

void ViewDriver::stop() {
  animationTimer_.stop();
  if (view_->isAnimating()) view_->stopAnimation();
}

}  // namespace mw::host
