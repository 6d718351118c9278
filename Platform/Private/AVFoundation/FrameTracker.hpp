// Which frame of the clip a player's picture shows, for the frame log and the loop's seams.
// Workaround(mpv 0.35): mpv tells no presented frame's position, and its time-pos moves when a frame is handed to the video output, which holds it until its display
// time, so read after drawing it is one or two frames ahead of the picture. The tracker instead
// records every time-pos change in order, with the time it was seen (one per queued frame; with
// video-timing-offset=0 a frame is queued at its display time, unless the output is behind), and
// picks the drawn frame among them. While playback keeps its schedule, display times follow the
// frames' positions exactly, so the drawn frame lies as far past the one presented before as its
// display time does; where the schedule slipped (the output was held up), the drawn frame is the
// one seen by its display time, and never older than the frame before the newest one handed on
// before the render took the frame: the output holds at most one frame beyond the one it draws.
// mpv reports only the latest value of a property that changed
// again before the event thread read it: the frames such folded changes stood for are put back
// between the positions around them. Threads: the event thread reports what mpv did
// (setTimeline, passLength and the playback events); the main thread asks what was presented. One
// lock guards it all.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "Foundation/PlatformExport.hpp"

namespace mw {

class MW_PLATFORM_EXPORT FrameTracker {
 public:
  // A frame as mpv handed it to the output: a load or a seek starts a new epoch, within which the
  // timeline's positions only grow.
  struct Frame {
    unsigned epoch = 0;
    double timelinePosition = 0;  // time-pos when it was handed on
    int64_t queuedAt = 0;         // mpv_get_time_us when that was seen, 0 when it was not
  };
  struct Presented {
    Frame frame;
    double clipPosition = 0;  // in the file's own timestamps (an MPEG-TS clip starts at 1.4 s)
  };

  // Event thread, at each load: each pass of a looping timeline plays the file from passStart for
  // passLength seconds (0: the file once, its positions its own), the first frame comes
  // firstFrameAt into the timeline, and frames follow each other frameInterval apart (0: unknown;
  // then the drawn frame is known by when its change was seen alone, and no folded change is put
  // back).
  void setTimeline(double passStart, double passLength, double firstFrameAt, double frameInterval = 0);
  double passLength() const;
  // Event thread, from mpv's events: a file started (its positions are a new epoch, and what was
  // queued before is gone), a seek (a new epoch), playback (re)started (from here on each change
  // of time-pos is a frame), time-pos changed at `now`.
  void fileStarted();
  void seeked();
  void playbackRestarted();
  void timePosChanged(double timePos, int64_t now);

  // Main thread, after a new frame was drawn whose display time is targetTime and which the render
  // set out to take at takenAt (mpv_get_time_us units, 0 when unknown). readTimePos reads mpv's
  // time-pos now, asked only when no recorded change fits. Nothing when the picture is the frame
  // presented last, or no frame is known.
  std::optional<Presented> presented(int64_t targetTime, int64_t takenAt,
                                     const std::function<std::optional<double>()>& readTimePos);

 private:
  bool isAfterLastPresented(const Frame& frame) const;
  void record(const Frame& frame);
  void putBackFolded(double timePos, int64_t now);
  std::optional<double> onSchedule(int64_t targetTime) const;
  std::optional<Frame> takeOnSchedule(int64_t targetTime);
  std::optional<Frame> atTimePosOnSchedule(int64_t targetTime, const std::function<std::optional<double>()>& readTimePos);
  std::optional<Frame> takeQueued(int64_t targetTime, int64_t takenAt);
  std::optional<size_t> beforeTheNewestHandedOn(int64_t targetTime, int64_t takenAt) const;
  int64_t queueSlack() const;
  std::optional<Frame> firstFrameOfLoad() const;
  std::optional<Frame> atTimePos(const std::function<std::optional<double>()>& readTimePos) const;
  double clipPosition(double timelinePosition) const;

  mutable std::mutex mutex_;
  std::deque<Frame> queued_;
  unsigned epoch_ = 0;
  bool restarted_ = false;   // playback of this epoch has started: time-pos is a frame's
  bool loadEpoch_ = false;   // this epoch began with a load, not a seek
  double firstFrameAt_ = 0;  // where the first frame comes in the timeline (or the file)
  double passStart_ = 0;     // of each pass of a looping timeline, in the file's timestamps
  double passLength_ = 0;
  double frameInterval_ = 0;
  std::optional<Frame> lastPresented_;
  int64_t lastPresentedTarget_ = 0;   // its display time, 0 when not known
  double lastPresentedPosition_ = 0;  // its position in the timeline
  std::optional<Frame> lastChange_;   // the latest time-pos change of this epoch
};

}  // namespace mw
