#include "AVFoundation/ClockPolicy.hpp"

#include <algorithm>

namespace mw {

void ClockPolicy::startAfresh(double position, int64_t now) {
  anchor_ = last_ = Mark{position, now};
  window_.reset();
  windowsFrom_ = now + kSettling;
  worstLoss_ = worstWall_ = worstAdvance_ = 0;
}

void ClockPolicy::paused() {
  anchor_.reset();
  window_.reset();
  last_.reset();
  ownSeek_ = false;
}

double ClockPolicy::behind() const {
  if (!anchor_ || !last_) return 0;
  return double(last_->at - anchor_->at) / 1e6 - (last_->position - anchor_->position);
}

void ClockPolicy::framePresented(unsigned epoch, double timelinePosition, int64_t now) {
  if (!last_) {
    epoch_ = epoch;
    ownSeek_ = false;
    startAfresh(timelinePosition, now);
    return;
  }
  if (epoch != epoch_) {
    const bool continues = ownSeek_;
    ownSeek_ = false;
    epoch_ = epoch;
    if (!continues) {
      startAfresh(timelinePosition, now);
      return;
    }
  }
  // Within an epoch, and across the core's own seeks (which go forward), positions only grow;
  // where they do not, the timeline started over.
  if (timelinePosition < last_->position) {
    startAfresh(timelinePosition, now);
    return;
  }
  const double wall = double(now - last_->at) / 1e6;
  const double advance = timelinePosition - last_->position;
  if (wall - advance > worstLoss_) {
    worstLoss_ = wall - advance;
    worstWall_ = wall;
    worstAdvance_ = advance;
  }
  last_ = Mark{timelinePosition, now};
  if (now < windowsFrom_) return;
  if (!window_) {
    window_ = last_;
    worstLoss_ = worstWall_ = worstAdvance_ = 0;
    return;
  }
  if (now - window_->at < kWindow) return;
  const double elapsed = double(now - window_->at) / 1e6;
  const double played = timelinePosition - window_->position;
  const double rate = played / elapsed;
  // The same window without its worst step: a single stall (the machine busy for a moment, a
  // seek) costs one long step, a machine too slow for the clip a little at every frame.
  const double steadyWall = elapsed - worstWall_;
  const double steadyRate = steadyWall > 0 ? (played - worstAdvance_) / steadyWall : 1.0;
  window_ = last_;
  worstLoss_ = worstWall_ = worstAdvance_ = 0;
  judgeWindow(rate, steadyRate, now);
}

void ClockPolicy::judgeWindow(double rate, double steadyRate, int64_t now) {
  switch (mode_) {
    case Mode::Watching:
      // Dropping a frame whose display time is over before it could be drawn costs nothing on a
      // machine that keeps up, so a slow window or a stall of half a second turns it on.
      if (rate < kSlow || behind() > kMostBehind) droppingLateFrames_ = true;
      // Dropping at the output saves the drawing but not the decoding, which alone was more than a
      // starved machine gives: only skipping in the decoder holds the clock there. A stall alone
      // (the window plays in time without its worst step) is no reason; a clock that slips at
      // every frame is, and so is one that still slips after half a second lost.
      if (steadyRate < kSlow || (behind() > kMostBehind && steadyRate < kOnTime)) {
        droppingLateFrames_ = true;
        mode_ = Mode::Skipping;
        wantSkipping_ = true;
      } else if (rate >= kOnTime) {
        anchor_ = last_;  // on time again: what a stall lost before is not made up
      }
      break;
    case Mode::Skipping:
      // A machine that recovered would lose its frames for good: try without skipping now and
      // then, less often each time the machine still could not keep up.
      if (skipping_ && now - skippingSince_ >= probeInterval_) {
        mode_ = Mode::Probing;
        wantSkipping_ = false;
      }
      break;
    case Mode::Probing:
      if (skipping_) break;  // the try starts at the next keyframe
      if (steadyRate < kSlow) {
        mode_ = Mode::Skipping;
        wantSkipping_ = true;
        probeInterval_ = std::min(probeInterval_ * 2, kLongestProbeInterval);
      } else {
        mode_ = Mode::Watching;
        probeInterval_ = kFirstProbeInterval;
        if (rate >= kOnTime) anchor_ = last_;
      }
      break;
  }
}

std::optional<bool> ClockPolicy::keyframeShown(int64_t now) {
  if (!last_ || wantSkipping_ == skipping_) return std::nullopt;
  skipping_ = wantSkipping_;
  if (skipping_) skippingSince_ = now;
  ownSeek_ = true;  // the decoder made anew seeks to the frame on screen
  // Its restart is no measure of the decoder's pace.
  window_.reset();
  windowsFrom_ = now + kSettling;
  return skipping_;
}

}  // namespace mw
