/*
 * Shows one view in a window and turns the closing of that window into a stop of the host.
 */
#include "WindowMode.hpp"

#include "StopController.hpp"

namespace mw::host {

WindowMode::~WindowMode() {
  // The watcher goes first, so a window closed while the views are released asks for no stop.
  closeWatcher_.reset();
  releaseViews();
}

std::optional<HostError> WindowMode::start(const ModeContext& context) {
  auto* driver = addView(context, NSMakeRect(0, 0, width_, height_), false);
  if (!driver) return HostError{EX_SOFTWARE, "the saver made no view"};
  QWindow* window = driver->window();
  window->setTitle(QString::fromStdString(context.saverName));
  window->resize(width_, height_);
  StopController* stop = context.stopController;
  closeWatcher_ = std::make_unique<WindowCloseWatcher>(window, [stop] { stop->stop(); });
  window->show();
  startViews();
  announce("a " + std::to_string(width_) + "x" + std::to_string(height_) + " window");
  return std::nullopt;
}

}  // namespace mw::host
