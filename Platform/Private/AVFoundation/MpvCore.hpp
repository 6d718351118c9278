// One mpv core with a fixed private configuration (MpvCoreOptions), and the event thread that
// waits on it. Made and driven on the main thread by one AVQueuePlayer, or by the
// SharedVideoStream of the players that share it; the event thread loads clips (after checking
// them with ClipProbe), sets the loading item's status and calls its observers there. Loads and
// stops run on the event thread in the order they were asked for. The core never reads a config
// file, script, playlist, URL or reference inside a clip. A looping clip plays as a
// LoopingTimeline; what mpv read is checked after each load (LoadCheck); the picture's filters
// follow the clip and the output (PictureFilterChain); the clock is kept by ClockKeeping.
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
#include "AVFoundation/ClockKeeping.hpp"
#include "AVFoundation/FirstPictureSlot.hpp"
#include "AVFoundation/FrameTracker.hpp"
#include "AVFoundation/LoadCheck.hpp"
#include "AVFoundation/LoopingTimeline.hpp"
#include "AVFoundation/MpvCoreSettings.hpp"
#include "AVFoundation/PictureFilterChain.hpp"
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

  // Loads the item in place of whatever plays; the item's status follows on the event thread.
  void load(std::shared_ptr<AVPlayerItem> item, bool looping);
  // Stops repeating: the current pass through the clip is the last.
  void disableLooping();
  void stop();
  // Runs the task on the event thread, after the loads and stops asked for before it.
  void perform(std::function<void()> task) { post(std::move(task)); }

  // Which frame the picture shows: the event thread tells the tracker what mpv does, and the
  // render context asks it (main thread) where each frame it presents lies in its clip.
  FrameTracker& frames() { return frames_; }
  // Main thread: where the render context hands each frame it presented, once the tracker placed it.
  ClockKeeping& clockKeeping() { return clockKeeping_; }

  // The first picture of the clip loaded last, decoded after its check while mpv opens it.
  FirstPictureSlot& firstPicture() { return firstPicture_; }

 private:
  MpvCore(mpv_handle* handle, const std::string& hwdec, const MpvCoreSettings& settings);
  // Destroys the core, then closes the clip's and the group's descriptors, which mpv reads until
  // it ends; waits for it a moment only (MpvCoreEnd.cpp).
  static void endCore(mpv_handle* handle, int clipFd, int groupFd);
  void run();
  void post(std::function<void()> task);
  void loadNow(const std::shared_ptr<AVPlayerItem>& item, bool looping, unsigned generation);
  void handleEvent(const mpv_event& event);
  void fileStarted(const mpv_event_start_file* data);
  void fileLoaded();
  void fileEnded(const mpv_event_end_file* data);
  void propertyChanged(const mpv_event_property& property);
  // The item is no longer what plays (it ended, failed or was replaced).
  void forgetItem();
  void stopPlayback();
  void fail(const std::shared_ptr<AVPlayerItem>& item, const std::string& text);
  // Event thread: holds playback while the clip's bytes change, and loads them again (checked
  // anew) once they keep still.
  void lookAtClip();

  mpv_handle* const handle_;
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
  LoadCheck expected_;
  // The checked clip, which mpv opens through /proc/self/fd; kept until the next load or the end
  // of the core, since a looping timeline opens it again at every wrap of the timeline.
  int clipFd_ = -1;
  // The looping timeline's group of passes, an EDL file in memory that mpv opens through
  // /proc/self/fd; kept as the clip is, since every wrap of the timeline opens it again.
  LoopingTimeline timeline_;
  // The bytes of the file at clipFd_, while an item plays from it.
  ClipFileWatch clipWatch_;

  // Set by a load (event thread) and by a renderer (main thread), under its own lock.
  PictureFilterChain pictureFilters_;

  // Which frame the picture shows, from what the event thread sees of mpv's frames.
  FrameTracker frames_;
  FirstPictureSlot firstPicture_;
  // Main thread only.
  ClockKeeping clockKeeping_;
};

}  // namespace mw
