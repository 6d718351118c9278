/*
 * Connects a player's mpv core to the surface the layer is drawn on. A new player or render target
 * drops the renderer and builds another. The renderer's callback requests a display, drawContent
 * renders the frame, and didPresent reports the swap back to the renderer.
 */
#include "AVFoundation/AVPlayerLayer.hpp"

#include "AVFoundation/MpvCore.hpp"

namespace mw {

std::shared_ptr<AVPlayerLayer> AVPlayerLayer::init() { return std::make_shared<AVPlayerLayer>(); }

AVPlayerLayer::~AVPlayerLayer() {
  // Frees the render context (making its GL context current if need be) before the player, and
  // with it perhaps the core, goes.
  renderer_.reset();
}

void AVPlayerLayer::setPlayer(std::shared_ptr<AVQueuePlayer> player) {
  if (player == player_) return;
  renderer_.reset();
  player_ = std::move(player);
  // The player keeps only a weak reference to this handler, so dropping ours unsubscribes the
  // layer from the old player.
  displayChange_.reset();
  if (player_) {
    std::weak_ptr<CALayer> weak = weak_from_this();
    displayChange_ = std::make_shared<std::function<void()>>([this, weak] {
      if (auto self = weak.lock()) {
        if (renderer_) renderer_->clear();
        requestDisplay();
      }
    });
    player_->addDisplayChangeHandler(displayChange_);
    applyGravity();
  }
  rebuildRenderer();
}

void AVPlayerLayer::setVideoGravity(const AVLayerVideoGravity& gravity) {
  gravity_ = gravity;
  applyGravity();
}

void AVPlayerLayer::applyGravity() {
  if (!player_) return;
  // core() creates the core on first use, so setting the gravity can start mpv; it gives null if
  // that failed.
  auto* core = player_->core();
  if (!core) return;
  // A gravity string that matches neither name is scaled like ResizeAspect.
  if (gravity_ == AVLayerVideoGravityResizeAspectFill)
    core->setScaling(true, 1.0);
  else if (gravity_ == AVLayerVideoGravityResize)
    core->setScaling(false, 0.0);
  else
    core->setScaling(true, 0.0);
  requestDisplay();
}

void AVPlayerLayer::renderTargetChanged(CALayerRenderTarget::Kind kind, QOpenGLContext* context) {
  // The renderer was made with the old context, so it goes before the base class takes the new
  // one.
  renderer_.reset();
  CALayer::renderTargetChanged(kind, context);
  rebuildRenderer();
}

void AVPlayerLayer::rebuildRenderer() {
  renderer_.reset();
  auto kind = renderTargetKind();
  if (!player_ || kind == CALayerRenderTarget::Kind::None) return;
  std::weak_ptr<CALayer> weak = weak_from_this();
  // The callback holds the layer weakly, because the layer owns the renderer and a strong
  // reference would keep both alive.
  renderer_ = MpvRenderer::create(player_->sharedCore(), kind, renderTargetContext(), [weak] {
    if (auto self = weak.lock()) self->requestDisplay();
  });
}

void AVPlayerLayer::drawContent(const CALayerRenderTarget& target, const NSRect& deviceRect) {
  if (!renderer_ || !player_ || !player_->currentItem()) return;
  if (renderer_->render(target, deviceRect) && target.presentedFrames) {
    if (auto* core = player_->core()) {
      const auto position = core->presentedFramePosition(renderer_->lastTargetTime(), renderer_->lastTakenAt());
      if (position) target.presentedFrames->push_back(*position);
    }
  }
}

bool AVPlayerLayer::drawsWholeTarget(const CALayerRenderTarget& target, const NSRect& deviceRect) const {
  // Repeats drawContent's early-return conditions, so the layer does not claim the target while it
  // would draw nothing.
  return renderer_ && player_ && player_->currentItem() && renderer_->drawsWholeSoftwareTarget(target, deviceRect);
}

void AVPlayerLayer::didPresent() {
  CALayer::didPresent();
  if (renderer_) renderer_->reportSwap();
}

}  // namespace mw
