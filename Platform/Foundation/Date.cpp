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
  return Date(seconds * 1000000000 + nanoseconds);
}

}  // namespace mw
