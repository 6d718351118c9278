// How one player keeps real time on a machine too slow for its clip, decided from the frames it
// presents. mpv without audio times each frame from the one before it, so a frame decoded or
// drawn late makes the clip slower than the clock, and the time is never made up. The policy
// measures the clip time that passes against the clock, in windows of a few seconds and since
// playback was last on time, and answers what the core should do: drop late frames at the output;
// skip, in the decoder, the frames no other frame refers to; skip them no more once the machine
// may have recovered (tried now and then, and given up if it still plays slowly); and, while
// frames are skipped, make up the time lost by a seek forward at the start of a pass. The core
// applies skipping and the catch-up only where a pass begins (the pass's keyframe), which it
// reports to passBegan. Positions are the looping timeline's own, which grow across passes; the
// core's own seeks continue the clock, any other seek or load starts it afresh.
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
  // How long frames are skipped before the decoder is tried on every frame again, in µs; doubled
  // after each try that still played slowly, up to kLongestProbeInterval.
  static constexpr int64_t kFirstProbeInterval = 20'000'000;
  static constexpr int64_t kLongestProbeInterval = 320'000'000;
  // Seconds behind real time worth a seek to catch up: a seek costs the decoder a restart.
  static constexpr double kWorthCatchingUp = 0.2;

  // A frame newly presented: its epoch (FrameTracker's: a load or a seek starts a new one), its
  // position in the timeline, and the clock now (µs).
  void framePresented(unsigned epoch, double timelinePosition, int64_t now);
  // Playback paused: the pause is not slow playback.
  void paused();

  bool dropsLateFrames() const { return droppingLateFrames_; }
  // Whether the decoder should skip the frames nothing refers to (from the next pass on).
  bool wantsSkipping() const { return wantSkipping_; }
  // Seconds of clip time that playback is behind real time since it was last on time.
  double behind() const;

  // A pass began with the frame presented last, at `now`: what the core does there. skip, when
  // set, is the decoder's new setting; catchUp, when above 0, the seconds to seek forward.
  struct AtPassStart {
    std::optional<bool> skip;
    double catchUp = 0;
  };
  AtPassStart passBegan(int64_t now);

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
  unsigned epoch_ = 0;
  bool ownSeek_ = false;  // the core seeks (skip or catch-up): the next epoch continues the clock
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
