// Which frame the tracker says is on screen, from a script of what mpv reported: time-pos changes
// queued ahead of the picture, repaints of the frame shown, the first frame of a load before its
// time-pos arrives, seeks, loads, and the passes of a looping timeline folded back into the clip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "AVFoundation/FrameTracker.hpp"

namespace mw {
namespace {

constexpr double kUnreadable = std::numeric_limits<double>::quiet_NaN();

struct Step {
  enum Kind { FileStarted, Seeked, Restarted, TimePos, Presented } kind;
  double position = 0;  // TimePos: the new time-pos; Presented: time-pos read now (NaN: unreadable)
  int64_t at = 0;       // TimePos: when it was seen; Presented: the drawn frame's target time
  int64_t takenAt = 0;  // Presented: when the render set out to take the frame (0: unknown)
};
Step fileStarted() { return {Step::FileStarted}; }
Step seeked() { return {Step::Seeked}; }
Step restarted() { return {Step::Restarted}; }
Step timePos(double position, int64_t at) { return {Step::TimePos, position, at}; }
Step presented(int64_t targetTime, double timePosNow = kUnreadable) { return {Step::Presented, timePosNow, targetTime}; }
Step presentedTaken(int64_t targetTime, int64_t takenAt) { return {Step::Presented, kUnreadable, targetTime, takenAt}; }

struct Timeline {
  double passStart = 0, passLength = 0, firstFrameAt = 0, frameInterval = 0;
};

// The clip position of each presented step, "-" where the tracker reports nothing.
std::string play(const Timeline& timeline, const std::vector<Step>& steps) {
  FrameTracker tracker;
  tracker.setTimeline(timeline.passStart, timeline.passLength, timeline.firstFrameAt, timeline.frameInterval);
  std::string out;
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::FileStarted: tracker.fileStarted(); break;
      case Step::Seeked: tracker.seeked(); break;
      case Step::Restarted: tracker.playbackRestarted(); break;
      case Step::TimePos: tracker.timePosChanged(step.position, step.at); break;
      case Step::Presented: {
        const double now = step.position;
        auto frame = tracker.presented(step.at, step.takenAt, [now]() -> std::optional<double> {
          if (std::isnan(now)) return std::nullopt;
          return now;
        });
        char text[32] = "-";
        if (frame) std::snprintf(text, sizeof text, "%.4f", frame->clipPosition);
        out += (out.empty() ? "" : " ") + std::string(text);
        break;
      }
    }
  }
  return out;
}

// 30 frames a second, each queued at its display time.
constexpr int64_t kT0 = 1'000'000;
constexpr int64_t at(int frame) { return kT0 + frame * 33'333; }
constexpr double pos(int frame) { return frame / 30.0; }
constexpr int64_t kLate = 30'000;  // a change the event thread saw this late (µs)

TEST(FrameTracker, ReportsTheFrameOnScreen) {
  const Timeline once;                         // a clip played once, in its own times from 0
  const Timeline transportStream{0, 0, 1.4};   // played once, its first frame at 1.4 s
  const Timeline looping{1.399, 1.0, 0.001};   // passes of 1 s from 1.399 s, the first frame 1 ms in
  const Timeline at30{0, 0, 0, 1 / 30.0};      // played once, its frames known to be 1/30 s apart
  struct Case {
    const char* name;
    Timeline timeline;
    std::vector<Step> steps;
    const char* expected;
  };
  std::vector<Step> twenty{fileStarted(), restarted()};
  for (int i = 0; i < 20; ++i) twenty.push_back(timePos(pos(i), at(i)));
  twenty.push_back(presented(0));
  const Case cases[] = {
      {"time-pos runs ahead: each drawn frame is the one queued by its target time", once,
       {fileStarted(), restarted(), timePos(pos(0), at(0)), timePos(pos(1), at(1)), timePos(pos(2), at(2)),
        presented(at(0)), presented(at(1)), presented(at(2))},
       "0.0000 0.0333 0.0667"},
      {"a frame the output skipped is passed over, and a repaint is no new frame", once,
       {fileStarted(), restarted(), timePos(pos(0), at(0)), timePos(pos(1), at(1)), timePos(pos(2), at(2)),
        presented(at(2)), presented(at(3), pos(2))},
       "0.0667 -"},
      {"unknown target time: the oldest frame not yet presented", once,
       {fileStarted(), restarted(), timePos(pos(0), at(0)), timePos(pos(1), at(1)), presented(0), presented(0)},
       "0.0000 0.0333"},
      {"no change seen yet: time-pos itself, once, and nothing while it cannot be read", once,
       {fileStarted(), restarted(), presented(at(3), pos(3)), presented(at(3), pos(3)), presented(at(4)),
        presented(at(4), pos(4))},
       "0.1000 - - 0.1333"},
      {"the first frame of a load is drawn before its time-pos, and its late change a hair off is no new frame",
       transportStream,
       {fileStarted(), presented(at(0)), presented(at(0)), restarted(), timePos(1.4003, at(0)), presented(at(1)),
        timePos(1.4 + pos(1), at(1)), presented(at(1))},
       "1.4000 - - 1.4333"},
      {"a seek: nothing until playback restarts, then earlier positions are new frames", once,
       {fileStarted(), restarted(), timePos(0.5, at(0)), presented(at(0)), seeked(), timePos(0.2, at(1)),
        presented(at(1), 0.2), restarted(), timePos(0.2, at(2)), presented(at(2))},
       "0.5000 - 0.2000"},
      {"a seek is no load: no first frame is made up for it", once,
       {fileStarted(), restarted(), timePos(0.5, at(0)), presented(at(0)), seeked(), presented(at(1))}, "0.5000 -"},
      {"a new file drops the frames queued for the one before", once,
       {fileStarted(), restarted(), timePos(0.5, at(0)), fileStarted(), presented(at(0))}, "0.0000"},
      {"passes of a looping timeline fold back into the clip, a hair below a seam counting as the seam", looping,
       {fileStarted(), presented(at(0)), restarted(), timePos(0.5, at(1)), timePos(0.99995, at(2)),
        timePos(1.5, at(3)), timePos(2.0, at(4)), timePos(2.001, at(5)), presented(at(1)), presented(at(2)),
        presented(at(3)), presented(at(4)), presented(at(5))},
       "1.4000 1.8990 1.3990 1.8990 1.3990 1.4000"},
      {"only the last 16 changes are kept", once, twenty, "0.1333"},
      {"a change mpv folded into the next still stands for its frame", at30,
       {fileStarted(), restarted(), timePos(pos(0), at(0)), timePos(pos(1), at(1)), timePos(pos(4), at(4)),
        presented(at(0)), presented(at(1)), presented(at(2)), presented(at(3)), presented(at(4))},
       "0.0000 0.0333 0.0667 0.1000 0.1333"},
      {"where the frame interval is unknown, no frame is made up between changes", once,
       {fileStarted(), restarted(), timePos(pos(0), at(0)), timePos(pos(3), at(3)), presented(at(1)), presented(at(3))},
       "0.0000 0.1000"},
      {"nor where a jump is no whole number of frames", at30,
       {fileStarted(), restarted(), timePos(pos(0), at(0)), timePos(2.5 / 30, at(2) + 16'667), presented(at(1)),
        presented(at(2) + 16'667)},
       "0.0000 0.0833"},
      {"on schedule, the drawn frame lies as far on as its display time, however late its change was seen", at30,
       {fileStarted(), restarted(), timePos(pos(0), at(0)), timePos(pos(1), at(1)), timePos(pos(2), at(3) + kLate),
        timePos(pos(3), at(3) + kLate), presented(at(0)), presented(at(1)), presented(at(3)), presented(at(4))},
       "0.0000 0.0333 0.1000 -"},
      {"the drawn frame's change not seen yet: time-pos brings it, and the changes folded into it", at30,
       {fileStarted(), restarted(), timePos(pos(0), at(0)), timePos(pos(1), at(1)), timePos(pos(2), at(2)),
        presented(at(0)), presented(at(1)), presented(at(3), pos(4)), presented(at(4)), timePos(pos(4), at(4) + kLate),
        presented(at(5), pos(5))},
       "0.0000 0.0333 0.1000 0.1333 0.1667"},
      {"a slipped schedule: the frame seen by its display time, and the schedule from there on", at30,
       {fileStarted(), restarted(), timePos(pos(0), at(0)), timePos(pos(1), at(1)), presented(at(0)), presented(at(1)),
        timePos(pos(2), at(5) + 5'000), presented(at(5) + 5'000), timePos(pos(3), at(6) + 5'000 + kLate),
        presented(at(6) + 5'000)},
       "0.0000 0.0333 0.0667 0.1000"},
  };
  for (const Case& c : cases) EXPECT_EQ(play(c.timeline, c.steps), c.expected) << c.name;
}

// mpv fell behind after the window was held up: frames reach the output long after their display
// times, 200 ms apart, while the output waits for the window. The drawn frame is the newest one
// handed on before the render took it, or the one before that; never the last frame that was on
// time, and never one handed on after the render took its frame.
TEST(FrameTracker, WhereMpvRunsBehindReportsNoFrameOlderThanTheOutputHolds) {
  constexpr int64_t kMs = 1000;
  const int64_t t = at(10);
  const Timeline once;
  const Timeline at60{0, 0, 0, 1 / 60.0};
  struct Case {
    const char* name;
    Timeline timeline;
    std::vector<Step> steps;
    const char* expected;
  };
  const Case cases[] = {
      {"the newest handed on came long after the drawn frame's time: the one before it is drawn", once,
       {fileStarted(), restarted(), timePos(pos(0), at(0)), presented(at(0)), timePos(pos(1), t - 33 * kMs),
        timePos(pos(2), t + 167 * kMs), timePos(pos(3), t + 367 * kMs), presentedTaken(t, t + 380 * kMs),
        timePos(pos(4), t + 567 * kMs), presentedTaken(t + 200 * kMs, t + 580 * kMs)},
       "0.0000 0.0667 0.1000"},
      {"the newest came by the drawn frame's time: it is drawn", once,
       {fileStarted(), restarted(), timePos(pos(0), at(0)), presented(at(0)), timePos(pos(1), t - 33 * kMs),
        timePos(pos(2), t + kMs / 5), presentedTaken(t, t + 10 * kMs)},
       "0.0000 0.0667"},
      {"a change seen after the render took its frame is a later frame", once,
       {fileStarted(), restarted(), timePos(pos(0), at(0)), presented(at(0)), timePos(pos(1), t + kMs / 5),
        timePos(pos(2), t + 15 * kMs), presentedTaken(t, t + 10 * kMs)},
       "0.0000 0.0333"},
      {"at 60 frames a second, the frame handed on a frame after the drawn one is not it", at60,
       {fileStarted(), restarted(), timePos(0, kT0), timePos(1 / 60.0, kT0 + 16'667), presented(kT0)},
       "0.0000"},
  };
  for (const Case& c : cases) EXPECT_EQ(play(c.timeline, c.steps), c.expected) << c.name;
}

}  // namespace
}  // namespace mw
