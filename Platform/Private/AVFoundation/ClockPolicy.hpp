// How one player keeps real time on a machine too slow for its clip, decided from the frames it
// presents. mpv without audio times each frame from the one before it, so a frame decoded or
// drawn late makes the clip slower than the clock, and the time is never made up. The policy
// measures the clip time that passes against the clock, in windows of a few seconds and since
// playback was last on time, and answers what the core should do: drop late frames at the output;
// skip, in the decoder, the frames no other frame refers to; and skip them no more once the
// machine may have recovered (tried now and then, and given up if it still plays slowly). The
// core changes skipping only where a keyframe is on screen (a pass's start, or an intra-coded
// frame), which it reports to keyframeShown. Positions are the looping timeline's own, which grow across passes; the decoder made
// anew continues the clock, any other seek or load starts it afresh. Time lost is not made up: on
// the starved core a seek forward to where the clock was cost about as much as it gained, and
// leaps of a second in a window are no steadier a picture than the slow motion.
// Main thread only (where the player's frames are presented); no shared state.
#pragma once
#include <cstdint>
#include <optional>

#include "Foundation/PlatformExport.hpp"

namespace mw {

class MW_PLATFORM_EXPORT ClockPolicy {
 public:
  // Clip time per second of the clock below which a window counts as slow.
  static constexpr double kSlow = 0.95;
  // Clip time per second of the clock from which a window counts as on time: a frame early or
  // late at either end of a window moves it by about a hundredth.
  static constexpr double kOnTime = 0.99;
  // Seconds of clip time that playback may lose before late frames are dropped.
  static constexpr double kMostBehind = 0.5;
  // How long a window of measurement lasts, in µs (the clock is mpv_get_time_us).
  static constexpr int64_t kWindow = 3'000'000;
  // How long after a load, a seek or a decoder made anew the first window begins, in µs: on the
  // starved core the first second plays slower than the seconds after it, whatever the machine
  // can do (bench/README.md). What it lost still counts as behind.
  static constexpr int64_t kSettling = 1'000'000;
  // How long frames are skipped before the decoder is tried on every frame again, in µs; doubled
  // after each try that still played slowly, up to kLongestProbeInterval.
  static constexpr int64_t kFirstProbeInterval = 20'000'000;
  static constexpr int64_t kLongestProbeInterval = 320'000'000;

  // A frame newly presented: its epoch (FrameTracker's: a load or a seek starts a new one), its
  // position in the timeline, and the clock now (µs).
  void framePresented(unsigned epoch, double timelinePosition, int64_t now);
  // Playback paused: the pause is not slow playback.
  void paused();

  bool dropsLateFrames() const { return droppingLateFrames_; }
  // Whether the decoder should skip the frames nothing refers to (from the next keyframe on), and
  // whether that differs from what the core last applied.
  bool wantsSkipping() const { return wantSkipping_; }
  bool changePending() const { return wantSkipping_ != skipping_; }
  // Seconds of clip time that playback is behind real time since it was last on time.
  double behind() const;

  // The frame presented last, at `now`, is a keyframe: the decoder's new setting, when it changes
  // there (true: skip the frames nothing refers to).
  std::optional<bool> keyframeShown(int64_t now);

 private:
  struct Mark {
    double position = 0;
    int64_t at = 0;
  };
  enum class Mode { Watching, Skipping, Probing };
  void startAfresh(double position, int64_t now);
  void judgeWindow(double rate, double steadyRate, int64_t now);

  std::optional<Mark> anchor_;  // where playback was last on time
  std::optional<Mark> window_;  // where the current window began
  std::optional<Mark> last_;    // the frame presented last
  int64_t windowsFrom_ = 0;     // no window begins before this
  unsigned epoch_ = 0;
  bool ownSeek_ = false;  // the decoder is made anew: the next epoch continues the clock
  // The window's worst step between two frames, which a single stall makes: what the clock lost
  // over it (seconds), and the clock and clip time it took.
  double worstLoss_ = 0;
  double worstWall_ = 0, worstAdvance_ = 0;

  Mode mode_ = Mode::Watching;
  bool droppingLateFrames_ = false;  // once set, for the life of the player
  bool wantSkipping_ = false;
  bool skipping_ = false;  // what the core last applied
  int64_t skippingSince_ = 0;
  int64_t probeInterval_ = kFirstProbeInterval;
};

}  // namespace mw
