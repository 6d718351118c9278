// How one core's playback keeps real time on a machine too slow for its clip: each frame a
// renderer presents is handed here, the ClockPolicy judges it, and this carries its answers out on
// mpv (late frames dropped at the output, once set for the life of the core; the decoder's
// skipping changed where a keyframe is on screen). Main thread only, like the frames it is given.
#pragma once
#include <optional>

#include "AVFoundation/ClockPolicy.hpp"
#include "AVFoundation/FrameTracker.hpp"

struct mpv_handle;

namespace mw {

class ClockKeeping {
 public:
  explicit ClockKeeping(mpv_handle* handle) : handle_(handle) {}

  // A frame newly presented, as the core's FrameTracker placed it.
  void framePresented(const FrameTracker::Presented& presented);
  // Playback paused: the pause is not slow playback.
  void paused() { clock_.paused(); }

 private:
  void keepClock(const FrameTracker::Frame& frame);
  void skipFramesWhenStarved(double clipPosition);
  bool showsIntraFrame();

  mpv_handle* const handle_;
  ClockPolicy clock_;
  bool droppingLateFrames_ = false;
  // The clip position presented last, which tells when a pass begins (where skipping in the
  // decoder changes).
  std::optional<double> lastClipPosition_;
};

}  // namespace mw
