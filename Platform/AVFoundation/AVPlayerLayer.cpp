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
  displayChange_.reset();
  if (player_) {
    std::weak_ptr<CALayer> weak = weak_from_this();
    displayChange_ = std::make_shared<std::function<void()>>([this, weak] {
      if (auto self = weak.lock()) {
        // The player's item may play on another core now (one it shares with other players).
        if (!renderer_ || renderer_->core() != player_->currentCore()) rebuildRenderer();
        if (renderer_) renderer_->clear();
        requestDisplay();
      }
    });
    player_->addDisplayChangeHandler(displayChange_);
    applyGravity();
    tellPlayerHowItIsShown();
  }
  rebuildRenderer();
}

void AVPlayerLayer::setVideoGravity(const AVLayerVideoGravity& gravity) {
  gravity_ = gravity;
  applyGravity();
}

void AVPlayerLayer::applyGravity() {
  if (!player_) return;
  if (gravity_ == AVLayerVideoGravityResizeAspectFill)
    player_->setVideoScaling(true, 1.0);
  else if (gravity_ == AVLayerVideoGravityResize)
    player_->setVideoScaling(false, 0.0);
  else
    player_->setVideoScaling(true, 0.0);
  requestDisplay();
}

void AVPlayerLayer::tellPlayerHowItIsShown() {
  // A software layer draws from a render context that other layers may draw from too; an OpenGL
  // one needs the core's render context for its own window's GL context.
  if (!player_) return;
  if (renderTargetKind() == CALayerRenderTarget::Kind::Software) player_->setSharesDecoding(true);
  if (renderTargetKind() == CALayerRenderTarget::Kind::OpenGL) player_->setSharesDecoding(false);
}

void AVPlayerLayer::renderTargetChanged(CALayerRenderTarget::Kind kind, QOpenGLContext* context) {
  renderer_.reset();
  CALayer::renderTargetChanged(kind, context);
  tellPlayerHowItIsShown();
  rebuildRenderer();
}

void AVPlayerLayer::rebuildRenderer() {
  renderer_.reset();
  auto kind = renderTargetKind();
  if (!player_ || kind == CALayerRenderTarget::Kind::None) return;
  std::weak_ptr<CALayer> weak = weak_from_this();
  std::weak_ptr<AVQueuePlayer> player = player_;
  // A player that shares its decoding gets its core with its item, which tells which stream it
  // plays; until then no core of its own is made for nothing.
  auto core = player_->sharesDecoding() ? player_->currentCore() : player_->sharedCore();
  renderer_ = MpvRenderer::create(
      std::move(core), kind, renderTargetContext(),
      [weak] {
        if (auto self = weak.lock()) self->requestDisplay();
      },
      [player] {
        auto shown = player.lock();
        return shown && shown->rate() > 0;
      });
}

void AVPlayerLayer::drawContent(const CALayerRenderTarget& target, const NSRect& deviceRect) {
  if (!renderer_ || !player_ || !player_->currentItem()) return;
  if (renderer_->render(target, deviceRect) && target.presentedFrames) {
    if (const auto position = renderer_->presentedFramePosition()) target.presentedFrames->push_back(*position);
  }
}

bool AVPlayerLayer::drawsWholeTarget(const CALayerRenderTarget& target, const NSRect& deviceRect) const {
  return renderer_ && player_ && player_->currentItem() && renderer_->drawsWholeSoftwareTarget(target, deviceRect);
}

void AVPlayerLayer::didPresent() {
  CALayer::didPresent();
  if (renderer_) renderer_->reportSwap();
}

}  // namespace mw
