// A point in time, in seconds since 1970 with nanosecond resolution. Any thread. Unlike the
// platform, the range is that of 64-bit nanoseconds (about the years 1678 to 2262): a time outside
// it is held as the nearest end, and the earliest end is distantPast itself.
#pragma once
#include <compare>
#include <cstdint>
#include <string>

#include "Foundation/PlatformExport.hpp"

namespace mw {

class MW_PLATFORM_EXPORT Date {
 public:
  static Date distantPast();
  static Date now();
  static Date fromTimespec(int64_t seconds, int64_t nanoseconds);

  double timeIntervalSince1970() const { return static_cast<double>(ns_) / 1e9; }
  // Strictly later, as the platform's date comparison answers "descending".
  bool isLaterThan(const Date& other) const { return ns_ > other.ns_; }
  auto operator<=>(const Date&) const = default;
  // The local date and time to the second, "YYYYMMDD-HHMMSS", for the name of a file kept aside
  // (a copy before a rewrite, a backup): it sorts by time and holds no character a shell or a
  // file manager would trip on.
  std::string fileNameStamp() const;

 private:
  explicit Date(int64_t ns) : ns_(ns) {}
  int64_t ns_ = 0;  // nanoseconds since 1970
};

}  // namespace mw
