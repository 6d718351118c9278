#include "AVFoundation/FrameTracker.hpp"

#include <algorithm>
#include <cmath>

namespace mw {

namespace {

// A frame is queued a whole frame after the one before it: how long after its display time a
// change still counts as the frame due then, at most, and less than a frame interval.
constexpr int64_t kQueueSlack = 25000;  // µs
constexpr double kQueueSlackOfAFrame = 0.75;
// The first frame after a load is reported a hair past the probe's figure for it, so that its
// own time-pos change, a hair off that figure, does not count as another frame.
constexpr double kFirstFrameMargin = 0.0005;
// Positions closer than this are the same frame.
constexpr double kSameFrame = 1e-6;
// How many frames one change may have folded in, and how far a drawn frame may lie past the one
// presented before for the schedule to tell which it is: more is a jump of playback.
constexpr long kMostFrames = 8;
// Display times on schedule are whole frame intervals apart to the microsecond; a slipped
// schedule puts the next frame at the moment the output caught up.
constexpr double kOnSchedule = 0.001;  // s
// How many changes the tracker keeps.
constexpr size_t kKept = 16;

}  // namespace

void FrameTracker::setTimeline(double passStart, double passLength, double firstFrameAt, double frameInterval) {
  std::lock_guard lock(mutex_);
  passStart_ = passStart;
  passLength_ = passLength;
  firstFrameAt_ = firstFrameAt;
  frameInterval_ = frameInterval;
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
  lastChange_.reset();
}

void FrameTracker::seeked() {
  std::lock_guard lock(mutex_);
  ++epoch_;
  restarted_ = false;
  loadEpoch_ = false;
  lastChange_.reset();
}

void FrameTracker::playbackRestarted() {
  // Until playback (re)starts, time-pos is where playback was asked to start, not a frame's time.
  std::lock_guard lock(mutex_);
  restarted_ = true;
}

void FrameTracker::timePosChanged(double timePos, int64_t now) {
  std::lock_guard lock(mutex_);
  if (!restarted_) return;
  record({epoch_, timePos, now});
}

void FrameTracker::record(const Frame& frame) {
  if (lastChange_ && std::abs(frame.timelinePosition - lastChange_->timelinePosition) <= kSameFrame) return;
  putBackFolded(frame.timelinePosition, frame.queuedAt);
  queued_.push_back(frame);
  while (queued_.size() > kKept) queued_.pop_front();
  lastChange_ = frame;
}

// Two changes a whole number of frame intervals apart, more than one, are frames whose changes
// mpv folded into the later one: each is put back, as seen a frame interval before the next.
void FrameTracker::putBackFolded(double timePos, int64_t now) {
  if (frameInterval_ <= 0 || !lastChange_) return;
  const double from = lastChange_->timelinePosition;
  const double gap = timePos - from;
  const long frames = std::lround(gap / frameInterval_);
  if (frames < 2 || frames > kMostFrames || std::abs(gap - double(frames) * frameInterval_) > frameInterval_ / 4) return;
  for (long k = 1; k < frames; ++k) {
    const auto early = static_cast<int64_t>(std::llround(double(frames - k) * frameInterval_ * 1e6));
    queued_.push_back({epoch_, from + gap * double(k) / double(frames), now ? now - early : 0});
  }
}

// The frame just drawn is, among those recorded after the last frame presented: where playback
// keeps its schedule, the one as far past that frame as its display time is, else the one that
// time-pos, read now, brings with it (its change not seen yet). Where the schedule slipped, or
// the target time or the frame interval is not known: the newest handed on before the render
// took the frame, or the one before it (beforeTheNewestHandedOn); where the render's moment is not
// known, the latest queued no later than shortly after the target time: the next frame is queued
// a whole frame later, and a frame that the output skipped because the main thread was too slow
// is older. Failing that, the first frame of a load, then time-pos itself.
std::optional<FrameTracker::Presented> FrameTracker::presented(int64_t targetTime, int64_t takenAt,
                                                               const std::function<std::optional<double>()>& readTimePos) {
  std::lock_guard lock(mutex_);
  double margin = 0;
  std::optional<Frame> found = takeOnSchedule(targetTime);
  if (!found) found = atTimePosOnSchedule(targetTime, readTimePos);
  if (!found) found = takeQueued(targetTime, takenAt);
  if (!found) {
    found = firstFrameOfLoad();
    if (found) margin = kFirstFrameMargin;
  }
  if (!found) found = atTimePos(readTimePos);
  if (!found) return std::nullopt;
  lastPresented_ = found;
  lastPresentedTarget_ = targetTime;
  lastPresentedPosition_ = found->timelinePosition - margin;
  return Presented{*found, clipPosition(lastPresentedPosition_)};
}

// Where in the timeline the frame due at targetTime lies, when the display times since the frame
// presented last kept the schedule: a whole number of frame intervals later, and not too many.
std::optional<double> FrameTracker::onSchedule(int64_t targetTime) const {
  if (targetTime <= 0 || lastPresentedTarget_ <= 0 || frameInterval_ <= 0 || !lastPresented_ ||
      lastPresented_->epoch != epoch_ || !restarted_)
    return std::nullopt;
  const double elapsed = double(targetTime - lastPresentedTarget_) / 1e6;
  const long frames = std::lround(elapsed / frameInterval_);
  if (frames < 1 || frames > kMostFrames || std::abs(elapsed - double(frames) * frameInterval_) > kOnSchedule)
    return std::nullopt;
  return lastPresentedPosition_ + elapsed;
}

std::optional<FrameTracker::Frame> FrameTracker::takeOnSchedule(int64_t targetTime) {
  const std::optional<double> due = onSchedule(targetTime);
  if (!due) return std::nullopt;
  for (size_t i = 0; i < queued_.size(); ++i) {
    const Frame frame = queued_[i];
    if (frame.epoch != epoch_ || !isAfterLastPresented(frame)) continue;
    if (std::abs(frame.timelinePosition - *due) >= frameInterval_ / 2) continue;
    queued_.erase(queued_.begin(), queued_.begin() + static_cast<long>(i) + 1);
    return frame;
  }
  return std::nullopt;
}

// The drawn frame's change was not seen yet: time-pos is the latest change, recorded here (with
// the changes folded into it) as the event thread would.
std::optional<FrameTracker::Frame> FrameTracker::atTimePosOnSchedule(
    int64_t targetTime, const std::function<std::optional<double>()>& readTimePos) {
  if (!onSchedule(targetTime)) return std::nullopt;
  const std::optional<double> pos = readTimePos();
  if (!pos) return std::nullopt;
  record({epoch_, *pos, 0});
  return takeOnSchedule(targetTime);
}

bool FrameTracker::isAfterLastPresented(const Frame& frame) const {
  return !lastPresented_ || frame.epoch != lastPresented_->epoch ||
         frame.timelinePosition > lastPresented_->timelinePosition + kSameFrame;
}

int64_t FrameTracker::queueSlack() const {
  if (frameInterval_ <= 0) return kQueueSlack;
  return std::min(kQueueSlack, static_cast<int64_t>(std::llround(frameInterval_ * kQueueSlackOfAFrame * 1e6)));
}

std::optional<FrameTracker::Frame> FrameTracker::takeQueued(int64_t targetTime, int64_t takenAt) {
  while (!queued_.empty() && !isAfterLastPresented(queued_.front())) queued_.pop_front();
  if (queued_.empty()) return std::nullopt;
  std::optional<size_t> pick = beforeTheNewestHandedOn(targetTime, takenAt);
  if (!pick && targetTime > 0) {
    const int64_t dueBy = targetTime + queueSlack();
    for (size_t i = 0; i < queued_.size(); ++i) {
      if (isAfterLastPresented(queued_[i]) && queued_[i].queuedAt <= dueBy) pick = i;
    }
  }
  // Unknown target time, or nothing queued by it: the oldest frame not yet presented.
  const size_t taken = pick.value_or(0);
  Frame frame = queued_[taken];
  queued_.erase(queued_.begin(), queued_.begin() + static_cast<long>(taken) + 1);
  return frame;
}

// The newest change seen before the render took the drawn frame, or the one before it where that
// change came later than shortly after the drawn frame's display time: the output, holding the
// drawn frame, takes at most one more, so nothing older can be on screen. Where mpv runs behind
// (frames handed on long after their display times), this keeps the tracker from reaching back to
// the last frame that was on time. Nothing when the render's moment is not known, or no change
// with a known time came before it.
std::optional<size_t> FrameTracker::beforeTheNewestHandedOn(int64_t targetTime, int64_t takenAt) const {
  if (targetTime <= 0 || takenAt <= 0) return std::nullopt;
  std::optional<size_t> newest;
  for (size_t i = 0; i < queued_.size(); ++i) {
    const Frame& frame = queued_[i];
    if (frame.epoch == epoch_ && frame.queuedAt > 0 && frame.queuedAt <= takenAt && isAfterLastPresented(frame))
      newest = i;
  }
  if (!newest || *newest == 0 || queued_[*newest].queuedAt <= targetTime + queueSlack()) return newest;
  const Frame& before = queued_[*newest - 1];
  if (before.epoch != epoch_ || !isAfterLastPresented(before)) return newest;
  return *newest - 1;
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
