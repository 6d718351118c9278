// One way of showing a saver (full screen, a window, the settings window, a foreign X window).
// A mode makes its views with the principal class's initWithFrame, shows their windows, then starts
// them; stopViews stops them. Main thread. Views are released before the windows a mode made
// around them, because a container or a foreign parent would otherwise take the view's window down
// with it while the view still holds it.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HostError.hpp"
#include "ViewDriver.hpp"

namespace mw::host {

class FrameLog;
class StopController;

struct ModeContext {
  const ScreenSaverViewFactory* factory = nullptr;
  std::string saverName;
  FrameLog* frameLog = nullptr;
  StopController* stopController = nullptr;
};

class PresentationMode {
 public:
  virtual ~PresentationMode();
  virtual std::optional<HostError> start(const ModeContext& context) = 0;
  void stopViews();
  // Lets what the compositor still owes the views' windows for their last frames arrive, so that
  // the windows can go (ScreenSaverViewWindow::stopPresenting); a few frames at most.
  void settleViews();
  const std::vector<std::unique_ptr<ViewDriver>>& drivers() const { return drivers_; }

 protected:
  // Makes a view and its driver; nullptr when the class gave no view.
  ViewDriver* addView(const ModeContext& context, NSRect frame, bool isPreview);
  // Stops the view (when it runs) and releases it with its window.
  void removeView(ViewDriver* driver);
  void startViews();
  void releaseViews();
  // One line on standard error telling what runs where (scripts and tests wait for it).
  static void announce(const std::string& what);

 private:
  std::vector<std::unique_ptr<ViewDriver>> drivers_;
  // Frame log indices stay unique while views come and go.
  int nextIndex_ = 0;
};

// The mode for the options, or nullptr for Post and Help.
struct HostOptions;
std::unique_ptr<PresentationMode> makePresentationMode(const HostOptions& options);

}  // namespace mw::host
