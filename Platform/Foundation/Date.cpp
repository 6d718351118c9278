#include "Date.hpp"

#include <chrono>
#include <ctime>
#include <limits>

namespace mw {

Date Date::distantPast() { return Date(std::numeric_limits<int64_t>::min()); }

Date Date::now() {
  using namespace std::chrono;
  return Date(duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count());
}

Date Date::fromTimespec(int64_t seconds, int64_t nanoseconds) {
  // A file's time can be set to any 64-bit second count; beyond about 292 years from 1970 the
  // nanosecond count would overflow, so such dates stick at the ends of the range instead.
  int64_t ns = 0;
  if (__builtin_mul_overflow(seconds, int64_t{1000000000}, &ns) || __builtin_add_overflow(ns, nanoseconds, &ns))
    return Date(seconds < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max());
  return Date(ns);
}

std::string Date::fileNameStamp() const {
  // Floor division, so that a time before 1970 still names its own second.
  int64_t seconds = ns_ / 1000000000;
  if (ns_ % 1000000000 < 0) --seconds;
  std::time_t at = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&at, &local)) return "00000000-000000";
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

}  // namespace mw
