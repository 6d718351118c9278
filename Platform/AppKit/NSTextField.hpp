// A text label, on a QLabel (ElidingLabel). Main thread. Middle truncation elides the text to the
// label's current width on one line, and follows the width as it changes. Unlike the platform, a
// label is plain text that cannot be selected, fonts are the Qt application font at the given
// point size and nearest Qt weight, and a text colour is the label palette's WindowText.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSColor.hpp"
#include "AppKit/NSFont.hpp"
#include "AppKit/NSView.hpp"
#include "Foundation/PlatformExport.hpp"

namespace mw {

class ElidingLabel;

enum NSLineBreakMode : unsigned {
  NSLineBreakByWordWrapping = 0,
  NSLineBreakByCharWrapping = 1,
  NSLineBreakByClipping = 2,
  NSLineBreakByTruncatingHead = 3,
  NSLineBreakByTruncatingTail = 4,
  NSLineBreakByTruncatingMiddle = 5,
};

class MW_PLATFORM_EXPORT NSTextField : public NSView {
 public:
  static std::shared_ptr<NSTextField> labelWithString(const std::string& text);
  static std::shared_ptr<NSTextField> wrappingLabelWithString(const std::string& text);

  void setStringValue(const std::string& text);
  const std::string& stringValue() const { return text_; }
  void setFont(NSFont font);
  std::optional<NSFont> font() const { return font_; }
  void setTextColor(NSColor color);
  std::optional<NSColor> textColor() const { return color_; }
  void setLineBreakMode(NSLineBreakMode mode);
  NSLineBreakMode lineBreakMode() const { return mode_; }
  bool wraps() const { return wraps_; }

  NSTextField(std::string text, bool wraps);

 protected:
  QWidget* createNativeWidget() override;

 private:
  void apply();
  void applyTo(ElidingLabel* label) const;
  std::string text_;
  bool wraps_ = false;
  std::optional<NSFont> font_;
  std::optional<NSColor> color_;
  NSLineBreakMode mode_ = NSLineBreakByClipping;
};

}  // namespace mw
