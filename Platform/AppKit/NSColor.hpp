// Colours, as the views and layers use them. Any thread (values are immutable).
// Unlike the platform, a colour is a plain sRGB value; semantic colours are fixed values that suit
// the light Qt Fusion palette.
#pragma once

namespace mw {

struct CGColor {
  double red = 0, green = 0, blue = 0, alpha = 1;
  bool operator==(const CGColor&) const = default;
};

class NSColor {
 public:
  static NSColor blackColor() { return NSColor({0, 0, 0, 1}); }
  static NSColor whiteColor() { return NSColor({1, 1, 1, 1}); }
  static NSColor labelColor() { return NSColor({0, 0, 0, 0.85}); }
  static NSColor secondaryLabelColor() { return NSColor({0, 0, 0, 0.5}); }
  CGColor CGColorValue() const { return value_; }
  CGColor cgColor() const { return value_; }
  bool operator==(const NSColor&) const = default;

 private:
  explicit NSColor(CGColor c) : value_(c) {}
  CGColor value_;
};

}  // namespace mw
