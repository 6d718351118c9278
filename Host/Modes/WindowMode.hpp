// One full (not preview) view in an ordinary window of the size asked; closing the window stops
// the host.
#pragma once
#include "PresentationMode.hpp"
#include "WindowCloseWatcher.hpp"

namespace mw::host {

class WindowMode : public PresentationMode {
 public:
  WindowMode(int width, int height) : width_(width), height_(height) {}
  ~WindowMode() override;
  std::optional<HostError> start(const ModeContext& context) override;

 private:
  int width_ = 0, height_ = 0;
  std::unique_ptr<WindowCloseWatcher> closeWatcher_;
};

}  // namespace mw::host
