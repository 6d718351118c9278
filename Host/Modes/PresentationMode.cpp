/*
 * Owns the view drivers that the concrete modes share, and picks the mode for the host's options.
 * A mode adds its views, starts them together and may drop one while the others run. At the end,
 * views are stopped, given a short time to settle and released in reverse order.
 */
#include "PresentationMode.hpp"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "CommandLine.hpp"
#include "ForeignWindowMode.hpp"
#include "FullScreenMode.hpp"
#include "SettingsWindowMode.hpp"
#include "ScreenSaver/ScreenSaverViewWindow.hpp"
#include "WindowMode.hpp"

namespace mw::host {

PresentationMode::~PresentationMode() { releaseViews(); }

ViewDriver* PresentationMode::addView(const ModeContext& context, NSRect frame, bool isPreview) {
  auto view = context.factory->initWithFrame(frame, isPreview);
  if (!view) return nullptr;
  // The index advances only when a view was made, and removal never gives one back: after 0 and 1,
  // removing 1 makes the next view 2. The pointer returned stays valid as the vector grows, since
  // the vector moves only the owning pointers.
  drivers_.push_back(std::make_unique<ViewDriver>(std::move(view), nextIndex_++, context.frameLog));
  return drivers_.back().get();
}

void PresentationMode::removeView(ViewDriver* driver) {
  auto found = std::find_if(drivers_.begin(), drivers_.end(), [driver](const auto& d) { return d.get() == driver; });
  if (found == drivers_.end()) return;
  // Taken out of the list before stopping, so drivers() no longer shows it while stop runs. The
  // driver is destroyed on return, and the caller's pointer dangles from then on.
  auto removed = std::move(*found);
  drivers_.erase(found);
  removed->stop();
}

void PresentationMode::startViews() {
  for (auto& driver : drivers_) driver->start();
}

void PresentationMode::stopViews() {
  for (auto& driver : drivers_) driver->stop();
}

void PresentationMode::settleViews() {
  // Workaround(Qt 6.4): see ScreenSaverViewWindow::stopPresenting. Qt itself gives up on a frame
  // callback after 100 ms.
  constexpr qint64 kLongestWaitMs = 150;
  // The nested event loop below can run code that destroys a window; its QPointer then turns null
  // and counts as settled.
  std::vector<QPointer<ScreenSaverViewWindow>> windows;
  for (auto& driver : drivers_) {
    if (auto* window = dynamic_cast<ScreenSaverViewWindow*>(driver->view().viewWindow())) {
      // Every window is told to stop before the waiting begins, so they all share one limit of 150
      // ms instead of taking one each.
      window->stopPresenting();
      windows.emplace_back(window);
    }
  }
  auto settled = [&windows] {
    return std::all_of(windows.begin(), windows.end(), [](const auto& w) { return !w || w->presentingSettled(); });
  };
  if (settled()) return;
  QEventLoop loop;
  QElapsedTimer since;
  since.start();
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (settled() || since.elapsed() >= kLongestWaitMs) loop.quit();
  });
  check.start(2);
  // Input stays queued during the wait, so no key or click is handled in the middle of the
  // shutdown.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void PresentationMode::releaseViews() {
  // Last made, first released.
  while (!drivers_.empty()) drivers_.pop_back();
}

void PresentationMode::announce(const std::string& what) {
  std::fprintf(stderr, "saverhost: started %s\n", what.c_str());
  std::fflush(stderr);
}

std::unique_ptr<PresentationMode> makePresentationMode(const HostOptions& options) {
  switch (options.mode) {
    case HostMode::FullScreen:
      return std::make_unique<FullScreenMode>();
    case HostMode::Window:
      return std::make_unique<WindowMode>(options.width, options.height);
    case HostMode::Preview:
      return std::make_unique<SettingsWindowMode>(false);
    case HostMode::Configure:
      return std::make_unique<SettingsWindowMode>(true);
    case HostMode::ForeignWindow:
      return std::make_unique<ForeignWindowMode>(options.windowId, false);
    case HostMode::Root:
      return std::make_unique<ForeignWindowMode>(0, true);
    case HostMode::Post:
    // These options show no view, so the caller gets null and must check for it.
    case HostMode::Explain:
    case HostMode::InstallXScreenSaver:
    case HostMode::Idle:
    case HostMode::Help:
    case HostMode::Version:
      break;
  }
  return nullptr;
}

}  // namespace mw::host
