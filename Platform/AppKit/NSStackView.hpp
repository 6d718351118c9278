// A row or column of views, on a QBoxLayout. Main thread. Unlike the platform, the only
// distribution is gravity towards the leading (or top) end with the spare room after the last
// view; the alignment maps to the Qt alignment of every item across the stack, and spacing is in
// pixels. Arranged views are also the stack's subviews.
#pragma once
#include <QPointer>
#include <memory>
#include <vector>

#include "AppKit/NSView.hpp"
#include "Foundation/PlatformExport.hpp"

class QBoxLayout;

namespace mw {

enum NSUserInterfaceLayoutOrientation : int {
  NSUserInterfaceLayoutOrientationHorizontal = 0,
  NSUserInterfaceLayoutOrientationVertical = 1,
};
enum NSLayoutAttribute : int {
  NSLayoutAttributeLeft = 1, NSLayoutAttributeRight = 2, NSLayoutAttributeTop = 3, NSLayoutAttributeBottom = 4,
  NSLayoutAttributeLeading = 5, NSLayoutAttributeTrailing = 6, NSLayoutAttributeWidth = 7, NSLayoutAttributeHeight = 8,
  NSLayoutAttributeCenterX = 9, NSLayoutAttributeCenterY = 10,
};

class MW_PLATFORM_EXPORT NSStackView : public NSView {
 public:
  static std::shared_ptr<NSStackView> stackViewWithViews(std::vector<std::shared_ptr<NSView>> views);
  explicit NSStackView(std::vector<std::shared_ptr<NSView>> views);

  void setOrientation(int orientation);
  int orientation() const { return orientation_; }
  void setAlignment(int alignment);
  int alignment() const { return alignment_; }
  void setSpacing(double spacing);
  double spacing() const { return spacing_; }
  const std::vector<std::shared_ptr<NSView>>& arrangedSubviews() const { return arranged_; }

 protected:
  QWidget* createNativeWidget() override;

 private:
  void relayout();
  void configure(QBoxLayout* layout) const;
  QPointer<QBoxLayout> layout_;
  std::vector<std::shared_ptr<NSView>> arranged_;
  int orientation_ = NSUserInterfaceLayoutOrientationHorizontal;
  int alignment_ = NSLayoutAttributeCenterY;
  double spacing_ = 8;
};

}  // namespace mw
