// A layer that shows its player's current item, through the mpv render API into the window's
// OpenGL framebuffer or software image. Main thread.
#pragma once
#include <memory>
#include <string>

#include "AVFoundation/AVQueuePlayer.hpp"
#include "AppKit/CALayer.hpp"

namespace mw {

using AVLayerVideoGravity = std::string;
inline const AVLayerVideoGravity AVLayerVideoGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
inline const AVLayerVideoGravity AVLayerVideoGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";
inline const AVLayerVideoGravity AVLayerVideoGravityResize = "AVLayerVideoGravityResize";

class AVPlayerLayer : public CALayer {
 public:
  static std::shared_ptr<AVPlayerLayer> init();
  ~AVPlayerLayer() override;

  void setPlayer(std::shared_ptr<AVQueuePlayer> player);
  std::shared_ptr<AVQueuePlayer> player() const { return player_; }
  void setVideoGravity(const AVLayerVideoGravity& gravity);
  const AVLayerVideoGravity& videoGravity() const { return gravity_; }

  void renderTargetChanged(CALayerRenderTarget::Kind kind, QOpenGLContext* context) override;

 protected:
  void drawContent(const CALayerRenderTarget& target, const NSRect& deviceRect) override;

 private:
  std::shared_ptr<AVQueuePlayer> player_;
  AVLayerVideoGravity gravity_ = AVLayerVideoGravityResizeAspect;
};

}  // namespace mw
