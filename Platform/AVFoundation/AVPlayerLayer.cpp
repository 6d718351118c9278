#include "AVFoundation/AVPlayerLayer.hpp"

#include <QImage>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <cmath>

#include "AVFoundation/FirstPicture.hpp"
#include "AVFoundation/MpvCore.hpp"
#include "AVFoundation/MpvRenderer.hpp"
#include "AVFoundation/PlayerCoreAccess.hpp"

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
  pictureReady_.reset();
  player_ = std::move(player);
  displayChange_.reset();
  shownPicture_.reset();
  if (player_) {
    std::weak_ptr<CALayer> weak = weak_from_this();
    displayChange_ = std::make_shared<std::function<void()>>([this, weak] {
      if (auto self = weak.lock()) {
        // The player's item may play on another core now (one it shares with other players).
        if (!renderer_ || renderer_->core() != PlayerCoreAccess::currentCore(*player_)) rebuildRenderer();
        if (renderer_) renderer_->clear();
        shownPicture_.reset();
        requestDisplay();
      }
    });
    player_->addDisplayChangeHandler(displayChange_);
    pictureReady_ = std::make_shared<std::function<void()>>([weak] {
      if (auto self = weak.lock()) self->requestDisplay();
    });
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
  auto core =
      player_->sharesDecoding() ? PlayerCoreAccess::currentCore(*player_) : PlayerCoreAccess::sharedCore(*player_);
  renderer_ = MpvRenderer::create(
      std::move(core), kind, renderTargetContext(),
      [weak] {
        if (auto self = weak.lock()) self->requestDisplay();
      },
      [player] {
        auto shown = player.lock();
        return shown && shown->rate() > 0;
      });
  // The core may have decoded the first picture before this layer drew from it.
  if (renderer_ && pictureReady_) {
    renderer_->core()->firstPicture().addReadyHandler(pictureReady_);
    if (renderer_->core()->firstPicture().pictureFor(player_->playedItem())) requestDisplay();
  }
}

void AVPlayerLayer::drawContent(const CALayerRenderTarget& target, const NSRect& deviceRect) {
  if (!renderer_ || !player_ || !player_->currentItem()) return;
  const auto item = player_->playedItem();
  const bool fresh = renderer_->render(target, deviceRect);
  if (!renderer_->hasFrame()) {
    drawFirstPicture(target, deviceRect, item);
    return;
  }
  if (!fresh) return;
  takenOver_ = item;
  FirstPictureSlot& slot = renderer_->core()->firstPicture();
  slot.markShown(slot.pictureFor(item));
  // The renderer placed the frame (and kept the clock by it) when it drew it.
  const auto position = renderer_->presentedFramePosition();
  if (position && target.presentedFrames && !repeatsFirstPicture(*position)) target.presentedFrames->push_back(*position);
  shownPicture_.reset();
}

bool AVPlayerLayer::repeatsFirstPicture(double position) const {
  if (!shownPicture_) return false;
  const double interval = shownPicture_->duration() > 0 ? shownPicture_->duration() : 1.0 / 30;
  return std::abs(position - shownPicture_->position()) < interval / 2;
}

void AVPlayerLayer::drawFirstPicture(const CALayerRenderTarget& target, const NSRect& deviceRect,
                                     const std::shared_ptr<AVPlayerItem>& item) {
  if (takenOver_.lock() == item) return;
  MpvCore* core = renderer_->core().get();
  const auto picture = core ? core->firstPicture().pictureFor(item) : nullptr;
  if (!picture) return;
  const auto scaling = gravity_ == AVLayerVideoGravityResizeAspectFill ? FirstPicture::Scaling::Fill
                       : gravity_ == AVLayerVideoGravityResize         ? FirstPicture::Scaling::Stretch
                                                                       : FirstPicture::Scaling::Fit;
  const QRect rect(static_cast<int>(std::lround(deviceRect.origin.x)), static_cast<int>(std::lround(deviceRect.origin.y)),
                   static_cast<int>(std::lround(deviceRect.size.width)),
                   static_cast<int>(std::lround(deviceRect.size.height)));
  bool drawn = false;
  if (target.kind == CALayerRenderTarget::Kind::Software && target.image) {
    drawn = picture->draw(*target.image, rect, scaling);
  } else if (target.kind == CALayerRenderTarget::Kind::OpenGL && target.glContext) {
    const QRect area = rect & QRect(0, 0, target.targetWidth, target.targetHeight);
    if (area.isEmpty()) return;
    QImage image(area.size(), QImage::Format_RGB32);
    drawn = !image.isNull() && picture->draw(image, QRect(rect.topLeft() - area.topLeft(), rect.size()), scaling);
    if (drawn) {
      // Into the framebuffer the window bound for this paint, with Qt's own GL painter.
      QOpenGLPaintDevice device(target.targetWidth, target.targetHeight);
      QPainter painter(&device);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.drawImage(area.topLeft(), image);
    }
  }
  if (!drawn || target.offscreen || shownPicture_ == picture) return;
  shownPicture_ = picture;
  core->firstPicture().markShown(picture);
  if (target.presentedFrames) target.presentedFrames->push_back(picture->position());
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
