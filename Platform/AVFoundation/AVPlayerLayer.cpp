#include "AVFoundation/AVPlayerLayer.hpp"

namespace mw {

std::shared_ptr<AVPlayerLayer> AVPlayerLayer::init() { return std::make_shared<AVPlayerLayer>(); }
AVPlayerLayer::~AVPlayerLayer() = default;
void AVPlayerLayer::setPlayer(std::shared_ptr<AVQueuePlayer> player) { player_ = std::move(player); }
void AVPlayerLayer::setVideoGravity(const AVLayerVideoGravity& gravity) { gravity_ = gravity; }
void AVPlayerLayer::renderTargetChanged(CALayerRenderTarget::Kind kind, QOpenGLContext* context) {
  CALayer::renderTargetChanged(kind, context);
}
void AVPlayerLayer::drawContent(const CALayerRenderTarget&, const NSRect&) {}

}  // namespace mw
