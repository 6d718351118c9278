// Fonts: the system font at a size in points, with an optional weight. Any thread. Unlike the
// platform a font is only that size and weight: a label shows it as the Qt application font at that
// point size and the nearest Qt weight (semibold is QFont::DemiBold).
#pragma once

namespace mw {

using NSFontWeight = double;
inline constexpr NSFontWeight NSFontWeightRegular = 0.0;
inline constexpr NSFontWeight NSFontWeightMedium = 0.23;
inline constexpr NSFontWeight NSFontWeightSemibold = 0.3;
inline constexpr NSFontWeight NSFontWeightBold = 0.4;

class NSFont {
 public:
  static NSFont systemFontOfSize(double points) { return NSFont(points, NSFontWeightRegular); }
  static NSFont systemFontOfSize(double points, NSFontWeight weight) { return NSFont(points, weight); }
  double pointSize() const { return size_; }
  NSFontWeight weight() const { return weight_; }

 private:
  NSFont(double size, NSFontWeight weight) : size_(size), weight_(weight) {}
  double size_;
  NSFontWeight weight_;
};

}  // namespace mw
