// One mpv core with a fixed private configuration, and the event thread that waits on it. Made
// and driven on the main thread by one AVQueuePlayer, or by the SharedVideoStream of the players
// that share it; the event thread loads clips (after
// checking them with ClipProbe), sets the loading item's status and calls its observers there.
// Loads and stops run on the event thread in the order they were asked for. The core never reads
// a config file, script, playlist, URL or reference inside a clip. Workaround(mpv 0.35): a looping
// clip is played as a timeline of the same file repeated for a day, which crosses each seam
// without the stall of loop-file (the last frame stays 61 to 160 ms at every wrap).
#pragma once
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "AVFoundation/AVPlayerItem.hpp"
#include "AVFoundation/ClipFileWatch.hpp"
#include "AVFoundation/ClipProbe.hpp"
#include "AVFoundation/FirstPictureSlot.hpp"
#include "AVFoundation/ClockPolicy.hpp"
#include "AVFoundation/FrameTracker.hpp"
#include "AVFoundation/MpvCoreSettings.hpp"
#include "Foundation/PlatformExport.hpp"

struct mpv_handle;
struct mpv_event;
struct mpv_event_start_file;
struct mpv_event_end_file;
struct mpv_event_property;

namespace mw {

class MW_PLATFORM_EXPORT MpvCore {
 public:
  // nullptr when mpv cannot be started (no numeric C locale, out of memory).
  static std::shared_ptr<MpvCore> create(const MpvCoreSettings& settings);
  ~MpvCore();
  MpvCore(const MpvCore&) = delete;
  MpvCore& operator=(const MpvCore&) = delete;

  mpv_handle* handle() const { return handle_; }
  bool isEventThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // A render context was made (true) or freed (false) on this core; main thread. mpv's OpenGL
  // renderer turns a rotated clip and blends a clip's alpha over black itself, its software
  // renderer does neither.
  void setRendererAttached(bool attached, bool openGL);
  // Main thread: mpv gets each setting that differs from those it has.
  void apply(const MpvCoreSettings& settings);
  void setPaused(bool paused);
  // Aspect fill crops to the layer (panscan 1), aspect fits inside it, stretch ignores the ratio.
  void setScaling(bool keepAspect, double panscan);

  // How many decoder threads a clip gets, from its load (DecoderThreadChoice, with the cores the
  // process may run on); 0 is the core's default (up to four), unless the program fixed the count
  // (DecoderThreadChoice::fixCount).
  static int decoderThreadsFor(const ClipProbeResult& clip);
  // The video filters (mpv's "vf" list, empty for none) that make the clip's picture what it
  // should look like, on mpv's OpenGL renderer or any other output: deinterlaced when the stream
  // is interlaced, turned upright, its alpha blended over black.
  static std::string pictureFiltersFor(const ClipProbeResult& clip, bool openGLOutput);

  // How many passes of a clip of this length one looping timeline holds: enough for a day, at
  // least 1000, at most a day of 0.1 s passes (864000), so every clip of 0.1 s or longer plays a
  // day before the timeline's end. The process's LoopingTimelinePlan decides; this is its default.
  static int timelinePasses(double clipSeconds);
  // How the timeline holds those passes: a group of passes is a timeline of its own, kept in a
  // file in memory, and the looping timeline plays that group over and over. mpv opens the group
  // once for all its uses, so its load follows the two short lists, not their product, and a day
  // of passes opens about as fast as a single pass (bench/README.md has the figures); a day of a
  // 0.1 s clip is 960 groups of 900. Groups of one pass are the passes themselves, with no file.
  struct TimelineGroups {
    int groups = 1;
    int passesPerGroup = 1;
  };
  static TimelineGroups timelineGroups(int passes);

  // Loads the item in place of whatever plays; the item's status follows on the event thread.
  void load(std::shared_ptr<AVPlayerItem> item, bool looping);
  // Stops repeating: the current pass through the clip is the last.
  void disableLooping();
  void stop();
  // Runs the task on the event thread, after the loads and stops asked for before it.
  void perform(std::function<void()> task) { post(std::move(task)); }

  // After a new frame was drawn (main thread): that frame's position in its clip, in seconds, in
  // the file's own timestamps (the first frame of an MPEG-TS clip is at 1.4 s, say).
  // targetTime is the frame's display time as mpv's render context gave it (mpv_get_time_us
  // units), or 0 when unknown; takenAt is when the render set out to take it (0: unknown).
  std::optional<double> presentedFramePosition(int64_t targetTime, int64_t takenAt);

  // The first picture of the clip loaded last, decoded after its check while mpv opens it.
  FirstPictureSlot& firstPicture() { return firstPicture_; }

 private:
  MpvCore() = default;
  // Destroys the core, then closes the clip's and the group's descriptors, which mpv reads until
  // it ends; waits for it a moment only (MpvCoreEnd.cpp).
  static void endCore(mpv_handle* handle, int clipFd, int groupFd);
  void run();
  void post(std::function<void()> task);
  void loadNow(const std::shared_ptr<AVPlayerItem>& item, bool looping, unsigned generation);
  // The looping timeline of passes of the clip at source; keeps the group file it names in groupFd_.
  std::string loopingTimelineOf(const std::string& source, double passStart, double passLength);
  void handleEvent(const mpv_event& event);
  void fileStarted(const mpv_event_start_file* data);
  void fileLoaded();
  void fileEnded(const mpv_event_end_file* data);
  void propertyChanged(const mpv_event_property& property);
  // The item is no longer what plays (it ended, failed or was replaced).
  void forgetItem();
  void stopPlayback();
  // After a load: "" when mpv read the checked clip as the probe did (its reader, its video
  // track), else what it read instead.
  std::string whatWasRead();
  void fail(const std::shared_ptr<AVPlayerItem>& item, const std::string& text);
  void applyPictureFilters();  // pictureMutex_ held
  // Event thread: holds playback while the clip's bytes change, and loads them again (checked
  // anew) once they keep still.
  void lookAtClip();

  mpv_handle* handle_ = nullptr;
  std::thread thread_;
  std::mutex tasksMutex_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  // What mpv was given; written on the main thread, read by loads on the event thread.
  std::mutex settingsMutex_;
  MpvCoreSettings settings_;
  std::atomic<unsigned> generation_{0};

  // Event thread only.
  std::shared_ptr<AVPlayerItem> item_;
  int64_t entryId_ = -1;
  int64_t startedEntry_ = -1;  // the playlist entry of the last START_FILE
  bool itemLoaded_ = false;
  bool looping_ = false;
  std::optional<double> endAt_;  // where a timeline whose looping was switched off stops
  struct ExpectedRead {
    std::string reader;  // mpv's file-format
    std::string codec;
    int width = 0, height = 0;
    int track = 0;  // mpv's number of the video track (vid)
  };
  ExpectedRead expected_;
  // The checked clip, which mpv opens through /proc/self/fd; kept until the next load or the end
  // of the core, since a looping timeline opens it again at every wrap of the timeline.
  int clipFd_ = -1;
  // The looping timeline's group of passes, an EDL file in memory that mpv opens through
  // /proc/self/fd; kept as the clip is, since every wrap of the timeline opens it again.
  int groupFd_ = -1;
  // The bytes of the file at clipFd_, while an item plays from it.
  ClipFileWatch clipWatch_;

  // What the picture filters depend on, set by a load (event thread) and by a renderer (main
  // thread), and what was last handed to mpv.
  std::mutex pictureMutex_;
  ClipProbeResult pictureFacts_;
  bool openGLOutput_ = false;
  std::string defaultHwdec_;
  std::string appliedRotate_, appliedHwdec_, appliedFilters_;

  // Which frame the picture shows, from what the event thread sees of mpv's frames.
  FrameTracker frames_;
  FirstPictureSlot firstPicture_;
  // Main thread only: how playback keeps real time on a machine too slow for the clip, whether
  // late frames are dropped (once set, for the life of the core), and the clip position presented
  // last, which tells when a pass begins (where skipping in the decoder changes).
  void keepClock(const FrameTracker::Frame& frame);
  void skipFramesWhenStarved(double clipPosition);
  bool showsIntraFrame();
  ClockPolicy clock_;
  bool droppingLateFrames_ = false;
  std::optional<double> lastClipPosition_;
};

}  // namespace mw
