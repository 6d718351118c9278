#include "AppKit/NSView.hpp"

#include <QWidget>

#include "AppKit/NSLayoutConstraint.hpp"

namespace mw {

namespace {
bool& layerCreationFails() {
  static bool fail = false;
  return fail;
}
}  // namespace

std::shared_ptr<NSView> NSView::initWithFrame(NSRect frame) { return std::make_shared<NSView>(frame); }

NSView::NSView(NSRect frame) : frame_(frame) {}

NSView::~NSView() {
  // A widget with a Qt parent goes with that parent; one without is this view's to delete.
  if (widget_ && !widget_->parentWidget()) delete widget_;
}

void NSView::setFrame(NSRect frame) {
  bool resized = frame.size != frame_.size;
  frame_ = frame;
  if (widget_)
    widget_->setGeometry(static_cast<int>(frame.origin.x), static_cast<int>(frame.origin.y),
                         static_cast<int>(frame.size.width), static_cast<int>(frame.size.height));
  if (resized) {
    if (layer_) {
      layer_->setFrame(bounds());
    }
    frameSizeChanged();
  }
}

void NSView::setFrameSize(NSSize size) { setFrame(NSRect{frame_.origin, size}); }

void NSView::addSubview(std::shared_ptr<NSView> view) {
  if (!view) return;
  view->superview_ = weak_from_this();
  subviews_.push_back(view);
  if (widget_) view->nativeWidget()->setParent(widget_);
}

std::shared_ptr<NSWindow> NSView::window() const {
  if (auto w = window_.lock()) return w;
  if (auto s = superview_.lock()) return s->window();
  return nullptr;
}

void NSView::setWantsLayer(bool wants) {
  wantsLayer_ = wants;
  if (wants && !layer_ && !layerCreationFails()) {
    layer_ = CALayer::layer();
    layer_->setFrame(bounds());
  }
}

void NSView::failLayerCreationForTesting(bool fail) { layerCreationFails() = fail; }

std::shared_ptr<NSLayoutXAxisAnchor> NSView::leadingAnchor() {
  if (!leading_) leading_ = std::make_shared<NSLayoutXAxisAnchor>(weak_from_this(), NSLayoutEdge::Leading);
  return leading_;
}
std::shared_ptr<NSLayoutXAxisAnchor> NSView::trailingAnchor() {
  if (!trailing_) trailing_ = std::make_shared<NSLayoutXAxisAnchor>(weak_from_this(), NSLayoutEdge::Trailing);
  return trailing_;
}
std::shared_ptr<NSLayoutYAxisAnchor> NSView::topAnchor() {
  if (!top_) top_ = std::make_shared<NSLayoutYAxisAnchor>(weak_from_this(), NSLayoutEdge::Top);
  return top_;
}
std::shared_ptr<NSLayoutYAxisAnchor> NSView::bottomAnchor() {
  if (!bottom_) bottom_ = std::make_shared<NSLayoutYAxisAnchor>(weak_from_this(), NSLayoutEdge::Bottom);
  return bottom_;
}

QWidget* NSView::nativeWidget() {
  if (!widget_) {
    widget_ = createNativeWidget();
    widget_->resize(static_cast<int>(frame_.size.width), static_cast<int>(frame_.size.height));
    for (auto& sub : subviews_) sub->nativeWidget()->setParent(widget_);
  }
  return widget_;
}

QWidget* NSView::createNativeWidget() { return new QWidget(); }

}  // namespace mw
