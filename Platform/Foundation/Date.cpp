#include "Date.hpp"

#include <chrono>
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

}  // namespace mw
