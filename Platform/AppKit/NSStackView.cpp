#include "AppKit/NSStackView.hpp"

#include <QWidget>

namespace mw {

std::shared_ptr<NSStackView> NSStackView::stackViewWithViews(std::vector<std::shared_ptr<NSView>> views) {
  return std::make_shared<NSStackView>(std::move(views));
}
NSStackView::NSStackView(std::vector<std::shared_ptr<NSView>> views) : arranged_(std::move(views)) {}
void NSStackView::setOrientation(int orientation) { orientation_ = orientation; relayout(); }
void NSStackView::setAlignment(int alignment) { alignment_ = alignment; relayout(); }
void NSStackView::setSpacing(double spacing) { spacing_ = spacing; relayout(); }
QWidget* NSStackView::createNativeWidget() { return new QWidget(); }
void NSStackView::relayout() {}

}  // namespace mw
