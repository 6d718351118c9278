/*
 * Holds layers as a tree and passes geometry, render target and repaint handler down it, while a
 * repaint request goes straight to the asking layer's own copy of the handler. Parents own their
 * sublayers and sublayers point back weakly, so a layer must be held by a shared_ptr before it
 * joins a tree. Painting and the coverage test derive the same device rectangles from the frames.
 */
#include "AppKit/CALayer.hpp"

#include <algorithm>

#include "Foundation/Dispatch.hpp"

namespace mw {

CALayer::~CALayer() = default;

void CALayer::setBackgroundColor(std::optional<CGColor> color) {
  background_ = color;
  requestDisplay();
}

// A layer has one parent at most, so it leaves its old one first; adding it again to the same
// parent moves it to the top.
void CALayer::addSublayer(std::shared_ptr<CALayer> layer) {
  if (!layer) return;
  layer->removeFromSuperlayer();
  layer->superlayer_ = weak_from_this();
  if (displayHandler_) layer->setDisplayRequestHandler(*displayHandler_);
  sublayers_.push_back(layer);
  if (targetKind_ != CALayerRenderTarget::Kind::None) layer->renderTargetChanged(targetKind_, targetContext_);
  requestDisplay();
}

void CALayer::removeFromSuperlayer() {
  auto super = superlayer_.lock();
  if (!super) return;
  auto self = shared_from_this();  // the superlayer may hold the last reference
  auto& subs = super->sublayers_;
  subs.erase(std::remove_if(subs.begin(), subs.end(), [this](auto& l) { return l.get() == this; }), subs.end());
  superlayer_.reset();
  if (targetKind_ != CALayerRenderTarget::Kind::None) renderTargetChanged(CALayerRenderTarget::Kind::None, nullptr);
  super->requestDisplay();
}

// Sizable sublayers grow by the difference, not in proportion: when the width goes from 100 to
// 150, one 80 wide becomes 130. Origins stay put.
void CALayer::setFrame(NSRect frame) {
  NSSize old = frame_.size;
  frame_ = frame;
  if (old != frame.size) {
    double dw = frame.size.width - old.width, dh = frame.size.height - old.height;
    for (auto& sub : sublayers_) {
      NSRect f = sub->frame();
      if (sub->mask_ & kCALayerWidthSizable) f.size.width += dw;
      if (sub->mask_ & kCALayerHeightSizable) f.size.height += dh;
      if (f.size != sub->frame().size) sub->setFrame(f);
    }
  }
  requestDisplay();
}

NSRect CALayer::sublayerDeviceRect(const CALayer& sub, const NSRect& deviceRect) const {
  // A frame 200 wide shown on 400 device pixels gives scale 2, so x 10 lands 20 pixels in. An
  // empty frame uses 1 to avoid dividing by zero.
  double scaleX = frame_.size.width > 0 ? deviceRect.size.width / frame_.size.width : 1;
  double scaleY = frame_.size.height > 0 ? deviceRect.size.height / frame_.size.height : 1;
  NSRect f = sub.frame();
  return NSRect{{deviceRect.origin.x + f.origin.x * scaleX, deviceRect.origin.y + f.origin.y * scaleY},
                {f.size.width * scaleX, f.size.height * scaleY}};
}

void CALayer::render(const CALayerRenderTarget& target, const NSRect& deviceRect) {
  drawContent(target, deviceRect);
  for (auto& sub : sublayers_) sub->render(target, sublayerDeviceRect(*sub, deviceRect));
}

// One layer must cover the target alone; two halves do not count.
bool CALayer::coversTarget(const CALayerRenderTarget& target, const NSRect& deviceRect) const {
  if (drawsWholeTarget(target, deviceRect)) return true;
  return std::any_of(sublayers_.begin(), sublayers_.end(),
                     [&](auto& sub) { return sub->coversTarget(target, sublayerDeviceRect(*sub, deviceRect)); });
}

void CALayer::requestDisplay() {
  if (!DispatchQueue::isMainThread()) {
    // The handler and the tree belong to the main thread; weak_from_this only reads what was
    // fixed when the layer was made.
    DispatchQueue::main().async([weak = weak_from_this()] {
      if (auto layer = weak.lock()) layer->requestDisplay();
    });
    return;
  }
  // The local shared_ptr keeps the function alive if the call replaces the handler.
  if (auto h = displayHandler_; h && *h) (*h)();
}

void CALayer::setDisplayRequestHandler(std::function<void()> handler) {
  displayHandler_ = std::make_shared<std::function<void()>>(std::move(handler));
  for (auto& sub : sublayers_) sub->setDisplayRequestHandler(*displayHandler_);
}

// An override must call this, or its sublayers miss the change.
void CALayer::renderTargetChanged(CALayerRenderTarget::Kind kind, QOpenGLContext* context) {
  targetKind_ = kind;
  targetContext_ = context;
  for (auto& sub : sublayers_) sub->renderTargetChanged(kind, context);
}

void CALayer::didPresent() {
  for (auto& sub : sublayers_) sub->didPresent();
}

void CALayer::drawContent(const CALayerRenderTarget&, const NSRect&) {}

bool CALayer::drawsWholeTarget(const CALayerRenderTarget&, const NSRect&) const { return false; }

}  // namespace mw
