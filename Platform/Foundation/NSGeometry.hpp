// Points, sizes and rectangles in view units (doubles), and the two Core Graphics measures the
// saver uses. Any thread. Unlike Core Graphics, width and height of a rectangle are never
// normalised: a negative size stays negative.
#pragma once

namespace mw {

struct NSPoint {
  double x = 0, y = 0;
  bool operator==(const NSPoint&) const = default;
};

struct NSSize {
  double width = 0, height = 0;
  bool operator==(const NSSize&) const = default;
};

struct NSRect {
  NSPoint origin;
  NSSize size;
  bool operator==(const NSRect&) const = default;
};

inline NSRect NSMakeRect(double x, double y, double w, double h) { return NSRect{{x, y}, {w, h}}; }
inline double CGRectGetWidth(const NSRect& r) { return r.size.width; }
inline double CGRectGetHeight(const NSRect& r) { return r.size.height; }

}  // namespace mw
