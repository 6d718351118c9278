// Full screen: one view per screen, each the size of its screen, cursor hidden; a key, a click or
// a real pointer move stops the host.
#pragma once
#include "PresentationMode.hpp"
#include "UserInputWatcher.hpp"

namespace mw::host {

class FullScreenMode : public PresentationMode {
 public:
  ~FullScreenMode() override;
  std::optional<HostError> start(const ModeContext& context) override;

 private:
  std::unique_ptr<UserInputWatcher> inputWatcher_;
};

}  // namespace mw::host
