#include "AppKit/NSButton.hpp"

#include <QPushButton>

namespace mw {

std::shared_ptr<NSButton> NSButton::buttonWithTitle(const std::string& title, std::weak_ptr<NSObject> target, SEL action) {
  return std::make_shared<NSButton>(title, std::move(target), std::move(action));
}
NSButton::NSButton(std::string title, std::weak_ptr<NSObject> target, SEL action)
    : title_(std::move(title)), target_(std::move(target)), action_(std::move(action)) {}
void NSButton::setKeyEquivalent(const std::string& key) { key_ = key; }
void NSButton::performClick() {
  if (auto t = target_.lock()) t->performSelector(action_);
}
QWidget* NSButton::createNativeWidget() { return new QPushButton(QString::fromStdString(title_)); }

}  // namespace mw
