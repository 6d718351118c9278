// Dates: the strictly-later comparison, distantPast below every file date, nanosecond resolution,
// and file times far outside the range held at its ends instead of overflowing.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "Foundation/Date.hpp"

using namespace mw;

// The dates are one nanosecond apart. Near 1.8e9 neighbouring doubles lie about 2.4e-7 s apart, so
// comparing seconds as doubles would find a and b equal.
TEST(Date, LaterIsStrict) {
  Date a = Date::fromTimespec(1797588000, 0);
  Date b = Date::fromTimespec(1797588000, 1);
  EXPECT_TRUE(b.isLaterThan(a));
  EXPECT_FALSE(a.isLaterThan(b));
  EXPECT_FALSE(a.isLaterThan(Date::fromTimespec(1797588000, 0)));
  EXPECT_DOUBLE_EQ(a.timeIntervalSince1970(), 1797588000.0);
}

TEST(Date, DistantPastIsBeforeEveryFileDate) {
  for (int64_t seconds : {int64_t{0}, int64_t{-1}, int64_t{-2208988800}, int64_t{1797588000}})
    EXPECT_TRUE(Date::fromTimespec(seconds, 0).isLaterThan(Date::distantPast())) << seconds;
  // The comparison is strict at the bottom of the range too, so distantPast does not count as
  // later than itself.
  EXPECT_FALSE(Date::distantPast().isLaterThan(Date::distantPast()));
  EXPECT_TRUE(Date::now().isLaterThan(Date::fromTimespec(1700000000, 0)));
}

TEST(Date, TimesOutsideTheRangeStickAtItsEnds) {
  // A signed 64-bit count of nanoseconds ends near 9223372036.85 s. Both far dates exceed that and
  // so compare equal, while 9223372035 s and -9223372036 s still fit just inside the two ends.
  const int64_t most = std::numeric_limits<int64_t>::max(), least = std::numeric_limits<int64_t>::min();
  Date far = Date::fromTimespec(most, 999999999);
  Date farther = Date::fromTimespec(most / 2, 0);
  Date longAgo = Date::fromTimespec(least, 0);
  EXPECT_FALSE(far.isLaterThan(farther));
  EXPECT_FALSE(farther.isLaterThan(far));
  EXPECT_TRUE(far.isLaterThan(Date::fromTimespec(9223372035, 0)));
  EXPECT_EQ(longAgo, Date::distantPast());
  EXPECT_TRUE(Date::fromTimespec(-9223372036, 0).isLaterThan(longAgo));
}
