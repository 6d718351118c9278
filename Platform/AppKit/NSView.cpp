/*
 * Keeps a tree of views in plain memory and mirrors it into Qt widgets once a widget is first
 * asked for. Until then, adding subviews, setting frames and pinning edges only record state;
 * nativeWidget() then builds the widget, adopts the subviews' widgets and applies the recorded
 * pins. After that, the same calls update the live widgets directly. The widget pointer clears
 * itself when Qt deletes the widget, so a later nativeWidget() builds a new one from the recorded
 * state.
 */
#include "AppKit/NSView.hpp"

#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "AppKit/NSLayoutConstraint.hpp"
#include "AppKit/UserEventScope.hpp"

namespace mw {

std::shared_ptr<NSView> NSView::initWithFrame(NSRect frame) { return std::make_shared<NSView>(frame); }

NSView::NSView(NSRect frame) : frame_(frame) {}

NSView::~NSView() {
  // A widget with a Qt parent goes with that parent; one without is this view's to delete.
  if (widget_ && !widget_->parentWidget()) UserEventScope::disposeWidget(widget_);
}

namespace {
void placeWidget(QWidget* widget, const NSRect& frame) {
  // Fractions are cut towards zero: an x of 10.7 is placed at 10.
  widget->setGeometry(static_cast<int>(frame.origin.x), static_cast<int>(frame.origin.y),
                      static_cast<int>(frame.size.width), static_cast<int>(frame.size.height));
}
}  // namespace

void NSView::setFrame(NSRect frame) {
  // Compared before frame_ is overwritten; a pure move skips the layer and frameSizeChanged().
  bool resized = frame.size != frame_.size;
  frame_ = frame;
  // A widget inside a layout (a stack's arranged view, a pinned subview) is placed by the layout.
  bool laidOut = widget_ && widget_->parentWidget() && widget_->parentWidget()->layout() &&
                 widget_->parentWidget()->layout()->indexOf(widget_) >= 0;
  if (widget_ && !laidOut) placeWidget(widget_, frame);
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
  if (auto old = view->superview_.lock(); old && old.get() != this) {
    auto& siblings = old->subviews_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), view), siblings.end());
  }
  view->superview_ = weak_from_this();
  // Adding a view that is already here keeps its place in the order and makes no duplicate.
  if (std::find(subviews_.begin(), subviews_.end(), view) == subviews_.end()) subviews_.push_back(view);
  if (widget_) {
    QWidget* child = view->nativeWidget();
    if (child->parentWidget() != widget_) {
      child->setParent(widget_);
      placeWidget(child, view->frame());
    }
    applyPins();
    // Reparenting hides a widget; a view added to a shown view is shown with it.
    child->show();
  }
}

void NSView::pinSubviewEdge(const std::shared_ptr<NSView>& subview, int edge, double inset, bool pinned) {
  // Edges index the pin arrays as 0 left, 1 top, 2 right, 3 bottom.
  if (!subview || edge < 0 || edge > 3) return;
  auto current = pins_.subview.lock();
  if (current != subview) {
    // Unpinning a subview that isn't the pinned one must not disturb the current pins.
    if (!pinned) return;
    // One subview fills this view's layout; pinning another one replaces it.
    pins_ = EdgePins{};
    pins_.subview = subview;
  }
  pins_.pinned[edge] = pinned;
  pins_.inset[edge] = pinned ? inset : 0;
  applyPins();
}

void NSView::applyPins() {
  if (!widget_) return;
  auto subview = pins_.subview.lock();
  bool any = pins_.pinned[0] || pins_.pinned[1] || pins_.pinned[2] || pins_.pinned[3];
  auto* layout = qobject_cast<QVBoxLayout*>(widget_->layout());
  // With no pinned edge left, the layout goes. Deleting a layout item leaves its widget alive,
  // still a child of this one.
  if (!subview || !any) {
    if (layout) {
      while (layout->count() > 0) delete layout->takeAt(0);
      delete layout;
    }
    return;
  }
  if (!layout) {
    if (widget_->layout()) return;  // a subclass lays out its own widget
    layout = new QVBoxLayout(widget_);
    layout->setSpacing(0);
  }
  QWidget* child = subview->nativeWidget();
  if (layout->indexOf(child) < 0) {
    while (layout->count() > 0) delete layout->takeAt(0);
    layout->addWidget(child);
  }
  auto margin = [&](int edge) { return pins_.pinned[edge] ? static_cast<int>(pins_.inset[edge]) : 0; };
  // Unpinned edges get margin 0, so the child still reaches them: left pinned at 12 and right at 8
  // give margins 12, 0, 8, 0.
  layout->setContentsMargins(margin(0), margin(1), margin(2), margin(3));
}

std::shared_ptr<NSWindow> NSView::window() const {
  // The nearest view up the chain with a live window answers.
  if (auto w = window_.lock()) return w;
  if (auto s = superview_.lock()) return s->window();
  return nullptr;
}

void NSView::setWantsLayer(bool wants) {
  wantsLayer_ = wants;
  // Turning the layer off keeps it, so turning it on again reuses the same one.
  if (wants && !layer_) {
    layer_ = makeBackingLayer();
    if (layer_) layer_->setFrame(bounds());
  }
}

std::shared_ptr<CALayer> NSView::makeBackingLayer() { return CALayer::layer(); }

std::shared_ptr<NSLayoutXAxisAnchor> NSView::leadingAnchor() {
  // The anchor holds the view weakly, since the view owns the anchor and a strong pointer would
  // keep both alive.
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
    for (auto& sub : subviews_) {
      QWidget* child = sub->nativeWidget();
      // A subclass may already have parented the child, as a stack's layout does; placing it again
      // would fight that layout.
      if (child->parentWidget() != widget_) {
        child->setParent(widget_);
        placeWidget(child, sub->frame());
      }
    }
    applyPins();
  }
  return widget_;
}

QWidget* NSView::existingWidget() const { return widget_.data(); }

QWidget* NSView::createNativeWidget() { return new QWidget(); }

}  // namespace mw
