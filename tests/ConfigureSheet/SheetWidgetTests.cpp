// The sheet's widgets on their own: buttons, stacks, edge constraints, labels outliving their window.
#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "AppKit/NSButton.hpp"
#include "AppKit/NSLayoutConstraint.hpp"
#include "AppKit/NSStackView.hpp"
#include "AppKit/NSTextField.hpp"
#include "AppKit/NSWindow.hpp"
#include "TestSupport.hpp"

namespace mw::test {
namespace {

// Checks buttons, stacks, edge constraints and labels without the saver view, comparing each
// object with the Qt widget it produces. Recorder plays the action target: a click arrives in
// performSelector, which notes the selector and reports it handled. Asking for nativeWidget()
// gives access to the Qt side, so the tests set properties before that call in some places and
// after it in others; both must reach Qt.
struct Recorder : NSObject {
  std::vector<std::string> received;
  bool performSelector(std::string_view selector) override {
    received.emplace_back(selector);
    return true;
  }
};

TEST(SheetWidgets, ButtonSendsItsActionToATargetItHoldsWeakly) {
  auto target = std::make_shared<Recorder>();
  // Qt reads a single ampersand as the mark of a shortcut letter and a doubled one as a literal,
  // so "Save & Quit" must reach the widget as "Save && Quit".
  auto button = NSButton::buttonWithTitle("Save & Quit", target, "saveAndQuit");
  auto* widget = qobject_cast<QPushButton*>(button->nativeWidget());
  ASSERT_TRUE(widget);
  // Shown as written, not with a shortcut letter.
  EXPECT_EQ(widget->text(), "Save && Quit");
  widget->click();
  EXPECT_EQ(target->received, std::vector<std::string>{"saveAndQuit"});

  // Releases the test's reference; as the button holds the target weakly, the recorder is
  // destroyed here and the next click finds an expired target.
  target.reset();
  widget->click();  // nobody to tell: nothing happens
  SUCCEED();
}

TEST(SheetWidgets, StackAlignsItsItemsAcrossItsAxis) {
  // The alignment acts across the stack's axis. An attribute along the axis, such as Top in a
  // vertical stack, falls back to centring, hence AlignHCenter in that row.
  struct Case {
    int orientation, alignment;
    Qt::Alignment expected;
  } cases[] = {
      {NSUserInterfaceLayoutOrientationVertical, NSLayoutAttributeLeading, Qt::AlignLeft},
      {NSUserInterfaceLayoutOrientationVertical, NSLayoutAttributeTrailing, Qt::AlignRight},
      {NSUserInterfaceLayoutOrientationVertical, NSLayoutAttributeCenterX, Qt::AlignHCenter},
      {NSUserInterfaceLayoutOrientationVertical, NSLayoutAttributeTop, Qt::AlignHCenter},
      {NSUserInterfaceLayoutOrientationHorizontal, NSLayoutAttributeTop, Qt::AlignTop},
      {NSUserInterfaceLayoutOrientationHorizontal, NSLayoutAttributeCenterY, Qt::AlignVCenter},
  };
  for (const auto& c : cases) {
    auto label = NSTextField::labelWithString("one");
    auto stack = NSStackView::stackViewWithViews({label});
    stack->setOrientation(c.orientation);
    stack->setAlignment(c.alignment);
    auto* layout = qobject_cast<QBoxLayout*>(stack->nativeWidget()->layout());
    ASSERT_TRUE(layout);
    // indexOf returns -1 for a widget the layout does not hold directly, so this is checked before
    // itemAt is used.
    int index = layout->indexOf(label->nativeWidget());
    ASSERT_GE(index, 0);
    EXPECT_EQ(layout->itemAt(index)->alignment(), c.expected) << c.orientation << "/" << c.alignment;
    EXPECT_EQ(label->superview(), stack);
  }
}

TEST(SheetWidgets, StackFollowsChangesMadeAfterItsWidgetExists) {
  auto a = NSTextField::labelWithString("a"), b = NSTextField::labelWithString("b");
  auto stack = NSStackView::stackViewWithViews({a, b});
  // The layout exists from here on. The setters below must change this same object, since the test
  // keeps reading through this pointer.
  auto* layout = qobject_cast<QBoxLayout*>(stack->nativeWidget()->layout());
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->direction(), QBoxLayout::LeftToRight);
  stack->setOrientation(NSUserInterfaceLayoutOrientationVertical);
  stack->setSpacing(14);
  EXPECT_EQ(layout->direction(), QBoxLayout::TopToBottom);
  EXPECT_EQ(layout->spacing(), 14);
}

TEST(SheetWidgets, EdgeConstraintsBecomeTheSuperviewsMargins) {
  auto content = NSView::initWithFrame(NSMakeRect(0, 0, 300, 200));
  auto inner = NSView::initWithFrame(NSMakeRect(0, 0, 10, 10));
  content->addSubview(inner);
  // Written from either side: the inner view's edges to the content's, or the other way round.
  std::vector<std::shared_ptr<NSLayoutConstraint>> constraints = {
      inner->leadingAnchor()->constraintEqualToAnchor(content->leadingAnchor(), 12),
      content->trailingAnchor()->constraintEqualToAnchor(inner->trailingAnchor(), 14),
      inner->topAnchor()->constraintEqualToAnchor(content->topAnchor(), 16),
      inner->bottomAnchor()->constraintEqualToAnchor(content->bottomAnchor(), -18),
  };
  NSLayoutConstraint::activateConstraints(constraints);
  // Signs depend on which side is written first: the content's trailing edge at the inner one's +
  // 14 gives a right margin of 14, and the inner bottom at the content's - 18 gives a bottom
  // margin of 18.
  QWidget* widget = content->nativeWidget();  // made after the constraints
  ASSERT_TRUE(widget->layout());
  EXPECT_EQ(widget->layout()->contentsMargins(), QMargins(12, 16, 14, 18));
  widget->resize(300, 200);
  // The widget is not shown, so the layout is run by hand to place the inner view.
  widget->layout()->activate();
  // The margins take 12 + 14 from the width and 16 + 18 from the height, leaving 274 by 166; the
  // inner view's own 10 by 10 frame no longer counts.
  EXPECT_EQ(inner->nativeWidget()->geometry(), QRect(12, 16, 300 - 26, 200 - 34));

  // Releasing the leading constraint returns just the left margin to 0; the other three edges
  // stay.
  constraints[0]->setActive(false);
  EXPECT_EQ(widget->layout()->contentsMargins(), QMargins(0, 16, 14, 18));
  // The first constraint is already inactive, so this also covers switching one off twice. With
  // none left, the layout itself must go.
  for (auto& c : constraints) c->setActive(false);
  EXPECT_FALSE(widget->layout());
}

TEST(SheetWidgets, LabelOutlivesTheWindowThatShowedIt) {
  auto label = NSTextField::labelWithString("before");
  QPointer<QWidget> labelWidget;
  {
    auto window = NSWindow::initWithContentRect(NSMakeRect(0, 0, 200, 100), NSWindowStyleMaskTitled,
                                                NSBackingStoreBuffered, false);
    auto content = NSView::initWithFrame(NSMakeRect(0, 0, 200, 100));
    content->addSubview(label);
    window->setContentView(content);
    labelWidget = label->nativeWidget();
    // The label's widget now belongs to the window's widget tree, which is why it is destroyed
    // along with the window.
    EXPECT_EQ(labelWidget->window(), window->nativeWidget());
  }
  // The window took the label's widget with it; the label itself goes on.
  EXPECT_TRUE(labelWidget.isNull());
  // The setter must cope with a label whose widget has been destroyed: the text lives in the
  // label, not in the widget.
  label->setStringValue("after");
  EXPECT_EQ(label->stringValue(), "after");
}

}  // namespace
}  // namespace mw::test
