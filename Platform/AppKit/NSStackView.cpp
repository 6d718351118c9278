#include "AppKit/NSStackView.hpp"

#include <QBoxLayout>
#include <QWidget>

namespace mw {

std::shared_ptr<NSStackView> NSStackView::stackViewWithViews(std::vector<std::shared_ptr<NSView>> views) {
  auto stack = std::make_shared<NSStackView>(std::move(views));
  // Arranged views are subviews too, so that the view tree can be walked from the window down.
  for (auto& view : stack->arranged_)
    if (view) stack->addSubview(view);
  return stack;
}

NSStackView::NSStackView(std::vector<std::shared_ptr<NSView>> views) : arranged_(std::move(views)) {
  std::erase(arranged_, nullptr);
}

void NSStackView::setOrientation(int orientation) {
  orientation_ = orientation;
  relayout();
}
void NSStackView::setAlignment(int alignment) {
  alignment_ = alignment;
  relayout();
}
void NSStackView::setSpacing(double spacing) {
  spacing_ = spacing;
  relayout();
}

namespace {
// Where each item sits across the stack: the stack's alignment, or the centre when the
// alignment names the other axis.
Qt::Alignment itemAlignment(int orientation, int alignment) {
  if (orientation == NSUserInterfaceLayoutOrientationVertical) {
    switch (alignment) {
      case NSLayoutAttributeLeading:
      case NSLayoutAttributeLeft: return Qt::AlignLeft;
      case NSLayoutAttributeTrailing:
      case NSLayoutAttributeRight: return Qt::AlignRight;
      case NSLayoutAttributeWidth: return {};
      default: return Qt::AlignHCenter;
    }
  }
  switch (alignment) {
    case NSLayoutAttributeTop: return Qt::AlignTop;
    case NSLayoutAttributeBottom: return Qt::AlignBottom;
    case NSLayoutAttributeHeight: return {};
    default: return Qt::AlignVCenter;
  }
}
}  // namespace

QWidget* NSStackView::createNativeWidget() {
  auto* widget = new QWidget();
  auto* layout = new QBoxLayout(QBoxLayout::TopToBottom, widget);
  layout->setContentsMargins(0, 0, 0, 0);
  for (auto& view : arranged_) layout->addWidget(view->nativeWidget());
  // Views gather at the leading (or top) end; the room left over stays after the last one.
  layout->addStretch(1);
  layout_ = layout;
  configure(layout);
  return widget;
}

void NSStackView::relayout() {
  if (!existingWidget() || !layout_) return;
  configure(layout_);
}

void NSStackView::configure(QBoxLayout* layout) const {
  layout->setDirection(orientation_ == NSUserInterfaceLayoutOrientationVertical ? QBoxLayout::TopToBottom
                                                                                : QBoxLayout::LeftToRight);
  layout->setSpacing(static_cast<int>(spacing_));
  for (auto& view : arranged_) {
    QWidget* widget = view->nativeWidget();
    // Text that wraps takes the whole width of a column and wraps there (its text still starts
    // at the leading edge); an aligned item would get Qt's guess of a narrow width and be cut.
    bool fills = orientation_ == NSUserInterfaceLayoutOrientationVertical && widget->hasHeightForWidth();
    layout->setAlignment(widget, fills ? Qt::Alignment() : itemAlignment(orientation_, alignment_));
  }
}

}  // namespace mw
