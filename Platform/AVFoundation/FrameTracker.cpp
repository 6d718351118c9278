#include "AVFoundation/FrameTracker.hpp"

#include <algorithm>
#include <cmath>

namespace mw {

namespace {

// A frame is queued a whole frame after the one before it: under one frame interval at up to
// 40 fps.
constexpr int64_t kQueueSlack = 25000;  // µs
// The first frame after a load is reported a hair past the probe's figure for it, so that its
// own time-pos change, a hair off that figure, does not count as another frame.
constexpr double kFirstFrameMargin = 0.0005;
// Positions closer than this are the same frame.
constexpr double kSameFrame = 1e-6;

}  // namespace

void FrameTracker::setTimeline(double passStart, double passLength, double firstFrameAt) {
  std::lock_guard lock(mutex_);
  passStart_ = passStart;
  passLength_ = passLength;
  firstFrameAt_ = firstFrameAt;
}

double FrameTracker::passLength() const {
  std::lock_guard lock(mutex_);
  return passLength_;
}

void FrameTracker::fileStarted() {
  std::lock_guard lock(mutex_);
  ++epoch_;
  restarted_ = false;
  loadEpoch_ = true;
  queued_.clear();
}

void FrameTracker::seeked() {
  std::lock_guard lock(mutex_);
  ++epoch_;
  restarted_ = false;
  loadEpoch_ = false;
}

void FrameTracker::playbackRestarted() {
  // Until playback (re)starts, time-pos is where playback was asked to start, not a frame's time.
  std::lock_guard lock(mutex_);
  restarted_ = true;
}

void FrameTracker::timePosChanged(double timePos, int64_t now) {
  std::lock_guard lock(mutex_);
  if (!restarted_) return;
  queued_.push_back({epoch_, timePos, now});
  while (queued_.size() > 16) queued_.pop_front();
}

// The frame just drawn is, among those recorded after the last frame presented in the same epoch,
// the latest queued no later than shortly after the drawn frame's target time: the next frame is
// queued a whole frame later, and a frame that the output skipped because the main thread was too
// slow is older. Failing that, the first frame of a load, then time-pos itself.
std::optional<FrameTracker::Presented> FrameTracker::presented(int64_t targetTime,
                                                               const std::function<std::optional<double>()>& readTimePos) {
  std::lock_guard lock(mutex_);
  double margin = 0;
  std::optional<Frame> found = takeQueued(targetTime);
  if (!found) {
    found = firstFrameOfLoad();
    if (found) margin = kFirstFrameMargin;
  }
  if (!found) found = atTimePos(readTimePos);
  if (!found) return std::nullopt;
  lastPresented_ = found;
  return Presented{*found, clipPosition(found->timelinePosition - margin)};
}

bool FrameTracker::isAfterLastPresented(const Frame& frame) const {
  return !lastPresented_ || frame.epoch != lastPresented_->epoch ||
         frame.timelinePosition > lastPresented_->timelinePosition + kSameFrame;
}

std::optional<FrameTracker::Frame> FrameTracker::takeQueued(int64_t targetTime) {
  while (!queued_.empty() && !isAfterLastPresented(queued_.front())) queued_.pop_front();
  size_t pick = queued_.size();
  for (size_t i = 0; i < queued_.size(); ++i) {
    if (!isAfterLastPresented(queued_[i])) continue;
    if (targetTime <= 0 || queued_[i].queuedAt <= targetTime + kQueueSlack) pick = i;
    if (targetTime <= 0) break;
  }
  if (pick == queued_.size() && !queued_.empty()) pick = 0;
  if (pick == queued_.size()) return std::nullopt;
  Frame frame = queued_[pick];
  queued_.erase(queued_.begin(), queued_.begin() + static_cast<long>(pick) + 1);
  return frame;
}

// The first frame after a load is drawn before its time-pos arrives (while time-pos is still
// where playback was asked to start): it is the clip's first frame.
std::optional<FrameTracker::Frame> FrameTracker::firstFrameOfLoad() const {
  if (restarted_ || !loadEpoch_ || (lastPresented_ && lastPresented_->epoch == epoch_)) return std::nullopt;
  return Frame{epoch_, firstFrameAt_ + kFirstFrameMargin, 0};
}

// The change was not seen yet: time-pos itself is the drawn frame's position, unless it is not
// past the frame presented last, which the picture then shows again.
std::optional<FrameTracker::Frame> FrameTracker::atTimePos(const std::function<std::optional<double>()>& readTimePos) const {
  if (!restarted_) return std::nullopt;
  const std::optional<double> pos = readTimePos();
  if (!pos) return std::nullopt;
  if (lastPresented_ && lastPresented_->epoch == epoch_ && !(*pos > lastPresented_->timelinePosition + kSameFrame))
    return std::nullopt;
  return Frame{epoch_, *pos, 0};
}

// The timeline's time runs from 0 through every pass; the frame's own time in the file is the
// pass's start plus the time into the pass.
double FrameTracker::clipPosition(double timelinePosition) const {
  if (passLength_ <= 0) return timelinePosition;
  double into = std::fmod(timelinePosition, passLength_);
  // A frame that starts a pass may come out a hair below the length.
  if (passLength_ - into < 1e-4) into = 0;
  // The timeline keeps times in the stream's own units, a few microseconds from the start given.
  return std::max(0.0, passStart_ + std::max(0.0, into));
}

}  // namespace mw
