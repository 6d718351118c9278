#include "AppKit/NSButton.hpp"

#include <QPushButton>

#include "AppKit/UserEventScope.hpp"

namespace mw {

namespace {
bool isReturnKey(const std::string& key) { return key == "\r" || key == "\n"; }
}  // namespace

std::shared_ptr<NSButton> NSButton::buttonWithTitle(const std::string& title, std::weak_ptr<NSObject> target, SEL action) {
  return std::make_shared<NSButton>(title, std::move(target), std::move(action));
}

NSButton::NSButton(std::string title, std::weak_ptr<NSObject> target, SEL action)
    : title_(std::move(title)), target_(std::move(target)), action_(std::move(action)) {}

void NSButton::setKeyEquivalent(const std::string& key) {
  key_ = key;
  if (auto* button = qobject_cast<QPushButton*>(existingWidget())) applyKeyEquivalent(button);
}

void NSButton::performClick() {
  // The action may release the window that holds this button's widget.
  UserEventScope scope;
  if (auto t = target_.lock()) t->performSelector(action_);
}

void NSButton::applyKeyEquivalent(QPushButton* button) const {
  // Return presses the window's one default button and no other: a focused button that is not
  // the default must not take Return for itself.
  bool isDefault = isReturnKey(key_);
  button->setAutoDefault(isDefault);
  button->setDefault(isDefault);
}

QWidget* NSButton::createNativeWidget() {
  // A title is shown as it is: "&" marks a shortcut letter in Qt, so it is doubled.
  auto* button = new QPushButton(QString::fromStdString(title_).replace(QLatin1Char('&'), QLatin1String("&&")));
  applyKeyEquivalent(button);
  std::weak_ptr<NSView> weakSelf = weak_from_this();
  QObject::connect(button, &QPushButton::clicked, button, [weakSelf] {
    if (auto self = std::static_pointer_cast<NSButton>(weakSelf.lock())) self->performClick();
  });
  return button;
}

}  // namespace mw
