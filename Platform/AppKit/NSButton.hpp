// A push button, on a QPushButton. Main thread. A click sends the action to the target, which is
// held weakly. The key equivalent "\r" makes the button the window's default: Return presses it,
// and no other button of the window takes Return. Unlike the platform, other key equivalents are
// kept but do nothing, and the bezel style is recorded but every button looks like a Qt push button.
#pragma once
#include <memory>
#include <string>

#include "AppKit/NSView.hpp"
#include "Foundation/PlatformExport.hpp"

class QPushButton;

namespace mw {

enum NSBezelStyle : unsigned { NSBezelStyleRounded = 1, NSBezelStyleRegularSquare = 2 };

class MW_PLATFORM_EXPORT NSButton : public NSView {
 public:
  static std::shared_ptr<NSButton> buttonWithTitle(const std::string& title, std::weak_ptr<NSObject> target, SEL action);
  NSButton(std::string title, std::weak_ptr<NSObject> target, SEL action);

  const std::string& title() const { return title_; }
  void setBezelStyle(unsigned style) { bezel_ = style; }
  unsigned bezelStyle() const { return bezel_; }
  void setKeyEquivalent(const std::string& key);
  const std::string& keyEquivalent() const { return key_; }
  const SEL& action() const { return action_; }
  std::shared_ptr<NSObject> target() const { return target_.lock(); }
  // Sends the action to the target, as a click does.
  void performClick();

 protected:
  QWidget* createNativeWidget() override;

 private:
  void applyKeyEquivalent(QPushButton* button) const;
  std::string title_;
  std::weak_ptr<NSObject> target_;
  SEL action_;
  unsigned bezel_ = NSBezelStyleRounded;
  std::string key_;
};

}  // namespace mw
