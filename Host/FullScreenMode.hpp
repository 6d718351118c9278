// Full screen: one view per screen, each the size of its screen, cursor hidden; a key, a click or
// a real pointer move stops the host. The keyboard is grabbed once the first window shows, so
// that a key reaches the saver even when a window manager gives the focus elsewhere.
#pragma once
#include <QTimer>

#include "PresentationMode.hpp"
#include "UserInputWatcher.hpp"

namespace mw::host {

class FullScreenMode : public PresentationMode {
 public:
  ~FullScreenMode() override;
  std::optional<HostError> start(const ModeContext& context) override;

 private:
  void grabKeyboard();

  std::unique_ptr<UserInputWatcher> inputWatcher_;
  QTimer grabTimer_;
  int grabAttempts_ = 0;
};

}  // namespace mw::host
