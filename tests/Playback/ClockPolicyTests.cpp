// When a player drops late frames, skips frames in the decoder and tries again without skipping,
// from the frames it presents: a simulated machine plays a 30 fps looping clip of 4 s passes at
// the pace it can (slower without skipping, in time with it), the policy is told each frame and
// each pass's start (the clip's only keyframe), and what it answers there is done (a decoder made
// anew costs a moment).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "AVFoundation/ClockPolicy.hpp"

namespace mw {
namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();
constexpr double kFrame = 1.0 / 30;
constexpr double kPass = 4.0;

struct Machine {
  double rate = 1.0;          // clip seconds per second of the clock with every frame decoded
  double skippingRate = 1.0;  // the same with the frames nothing refers to skipped
  double recoversAt = kNever; // from then on every frame is on time
  double stallAt = kNever;    // one stall of stallSeconds there
  double stallSeconds = 0;
  double seekCost = 0.1;      // what a decoder made anew costs, in seconds
};

struct Outcome {
  double firstDrop = -1;  // clock seconds, -1: never
  double firstSkip = -1;
  int tries = 0;          // times skipping was turned off again
  bool skippingAtEnd = false;
  double behindAtEnd = 0;  // clock time minus clip time played, seconds
};

int64_t micros(double seconds) { return static_cast<int64_t>(std::llround(seconds * 1e6)); }

Outcome play(const Machine& machine, double seconds) {
  ClockPolicy policy;
  Outcome outcome;
  unsigned epoch = 1;
  double position = 0, clock = 0;
  bool skipping = false, stalled = false;
  long pass = 0;
  while (clock < seconds) {
    policy.framePresented(epoch, position, micros(clock));
    if (policy.dropsLateFrames() && outcome.firstDrop < 0) outcome.firstDrop = clock;
    if (const long now = static_cast<long>(std::floor(position / kPass + 1e-9)); now > pass) {
      pass = now;
      if (const std::optional<bool> skip = policy.keyframeShown(micros(clock))) {
        if (*skip && outcome.firstSkip < 0) outcome.firstSkip = clock;
        if (!*skip) ++outcome.tries;
        skipping = *skip;
        ++epoch;
        clock += machine.seekCost;
      }
    }
    const double rate = clock >= machine.recoversAt ? 1.0 : skipping ? machine.skippingRate : machine.rate;
    position += kFrame;
    clock += kFrame / rate;
    if (!stalled && clock >= machine.stallAt) {
      stalled = true;
      clock += machine.stallSeconds;
    }
  }
  outcome.skippingAtEnd = skipping;
  outcome.behindAtEnd = clock - position;
  return outcome;
}

struct Case {
  const char* name;
  Machine machine;
  double seconds;
  bool drops;
  // When skipping starts, as a range of clock seconds ({-1, -1}: never).
  double skipFrom, skipBy;
  int leastTries, mostTries;
  bool skippingAtEnd;
  double mostBehind;  // at the end, seconds
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

class ClockPolicyTest : public ::testing::TestWithParam<Case> {};

TEST_P(ClockPolicyTest, KeepsRealTime) {
  const Case& c = GetParam();
  const Outcome outcome = play(c.machine, c.seconds);
  SCOPED_TRACE(::testing::Message() << "dropping from " << outcome.firstDrop << " s, skipping from " << outcome.firstSkip
                                    << " s, " << outcome.tries << " tries without, " << outcome.behindAtEnd
                                    << " s behind at the end");
  EXPECT_EQ(outcome.firstDrop >= 0, c.drops) << "first drop at " << outcome.firstDrop;
  if (c.skipFrom < 0) {
    EXPECT_LT(outcome.firstSkip, 0) << "skipped from " << outcome.firstSkip;
  } else {
    EXPECT_GE(outcome.firstSkip, c.skipFrom);
    EXPECT_LE(outcome.firstSkip, c.skipBy);
  }
  EXPECT_GE(outcome.tries, c.leastTries);
  EXPECT_LE(outcome.tries, c.mostTries);
  EXPECT_EQ(outcome.skippingAtEnd, c.skippingAtEnd);
  EXPECT_LE(outcome.behindAtEnd, c.mostBehind);
}

Machine starved() {
  Machine m;
  m.rate = 0.86;
  return m;
}
Machine starvedUntil(double recoversAt) {
  Machine m = starved();
  m.recoversAt = recoversAt;
  return m;
}
Machine stalledOnce(double at, double seconds) {
  Machine m;
  m.stallAt = at;
  m.stallSeconds = seconds;
  return m;
}
Machine slowBy(double rate) {
  Machine m;
  m.rate = rate;
  return m;
}

INSTANTIATE_TEST_SUITE_P(
    Machines, ClockPolicyTest,
    ::testing::Values(
        // Every frame on time: nothing is dropped or skipped, ever.
        Case{"InTime", Machine{}, 120, false, -1, -1, 0, 0, false, 0.01},
        // One stall of 0.6 s: late frames are dropped from then on, frames are not skipped, and
        // the stall itself is not made up.
        Case{"OneStall", stalledOnce(5, 0.6), 60, true, -1, -1, 0, 0, false, 0.61},
        // A stall of two seconds makes a window far slower than real time, yet is one step only.
        Case{"LongStall", stalledOnce(5, 2.0), 60, true, -1, -1, 0, 0, false, 2.01},
        // Starved as on one core beside 11 busy loops: skipping starts at the first pass after the
        // first window, and from then on the clip keeps real time (what the first pass lost, and
        // the decoder's restart, is all it is behind).
        Case{"Starved", starved(), 24, true, 3.0, 4.8, 0, 0, true, 0.8},
        // Still starved at every try without skipping: skipping comes back each time, and each try
        // costs less than a second.
        Case{"StarvedLong", starved(), 150, true, 3.0, 4.8, 2, 3, true, 2.6},
        // Starved for half a minute, then free: a try after that finds it so and keeps every
        // frame.
        Case{"Recovers", starvedUntil(30), 120, true, 3.0, 4.8, 1, 2, false, 1.1},
        // A clock that slips a little at every frame: late frames are dropped once half a second
        // is lost, and skipping follows since that does not hold it; no more is lost after.
        Case{"SlightlySlow", slowBy(0.97), 40, true, 15, 24, 0, 0, true, 0.8},
        // A frame in a hundred a little late costs less than a hundredth: left alone.
        Case{"JustInTime", slowBy(0.995), 60, false, -1, -1, 0, 0, false, 0.35}),
    [](const auto& info) { return std::string(info.param.name); });

// A pause is not slow playback, and the frames after a seek or load that the policy did not ask
// for start the clock afresh.
TEST(ClockPolicy, PausesAndForeignSeeksStartTheClockAfresh) {
  struct Gap {
    const char* name;
    bool pause;     // the player paused across the gap
    bool newEpoch;  // the frame after it is of a new epoch
    bool slow;      // the gap counts as slow playback
  };
  const std::vector<Gap> gaps{{"pause", true, false, false},
                              {"seek or load", false, true, false},
                              {"stall", false, false, true}};
  for (const Gap& gap : gaps) {
    ClockPolicy policy;
    double clock = 0, position = 0;
    for (int i = 0; i < 60; ++i, clock += kFrame, position += kFrame) policy.framePresented(1, position, micros(clock));
    if (gap.pause) policy.paused();
    clock += 2.2;
    for (int i = 0; i < 60; ++i, clock += kFrame, position += kFrame)
      policy.framePresented(gap.newEpoch ? 2 : 1, position, micros(clock));
    EXPECT_EQ(policy.dropsLateFrames(), gap.slow) << gap.name;
    EXPECT_EQ(policy.behind() > 2.1, gap.slow) << gap.name << ": " << policy.behind();
    EXPECT_FALSE(policy.wantsSkipping()) << gap.name;
  }
}

}  // namespace
}  // namespace mw
