#include "AVFoundation/MpvCore.hpp"

#include <unistd.h>

#include <mpv/client.h>

#include <cmath>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "AVFoundation/ClipProbe.hpp"
#include "AVFoundation/MpvCoreOptions.hpp"
#include "AVFoundation/PlayerLoadGate.hpp"
#include "Foundation/HardwareVideo.hpp"
#include "Foundation/ResourceShortage.hpp"

namespace mw {

std::shared_ptr<MpvCore> MpvCore::create(const MpvCoreSettings& settings) {
  mpv_handle* h = mpv_create();
  if (!h) return nullptr;
  // Without a GPU device node hardware decoding can only fail, after trying each back end in turn
  // (slowly, and with messages on standard error).
  const std::string hwdec = hasHardwareVideoDevice() ? "auto-safe" : "no";
  MpvCoreOptions::configure(h, settings, hwdec);
  if (mpv_initialize(h) < 0) {
    mpv_terminate_destroy(h);
    return nullptr;
  }
  mpv_observe_property(h, 0, "time-pos", MPV_FORMAT_DOUBLE);

  // Short of memory or threads (a low address-space limit), the core is not made and the player
  // reports its item failed, as for any core that cannot start; the exception must not reach the
  // caller, a view's set-up inside Qt.
  std::shared_ptr<MpvCore> core;
  try {
    core.reset(new MpvCore(h, hwdec, settings));
  } catch (const std::bad_alloc&) {
    mpv_terminate_destroy(h);
    return nullptr;
  }
  try {
    core->thread_ = std::thread([raw = core.get()] { raw->run(); });
  } catch (const std::system_error&) {
    return nullptr;  // the core goes with its handle; no thread to stop
  }
  return core;
}

MpvCore::MpvCore(mpv_handle* handle, const std::string& hwdec, const MpvCoreSettings& settings)
    : handle_(handle), settings_(settings), pictureFilters_(handle, hwdec), clockKeeping_(handle) {}

// The render context (held by a renderer that holds this core) is gone before this runs. No
// wakeup callback is installed: the event thread waits in mpv_wait_event and is woken with
// mpv_wakeup. Then the thread stops and the core goes.
MpvCore::~MpvCore() {
  {
    std::lock_guard lock(tasksMutex_);
    quit_ = true;
  }
  mpv_wakeup(handle_);
  if (thread_.joinable()) {
    if (isEventThread())
      thread_.detach();  // never reached: the player hands a core dropped here to the main thread
    else
      thread_.join();
  }
  endCore(handle_, clipFd_, timeline_.release());
}

void MpvCore::post(std::function<void()> task) {
  {
    std::lock_guard lock(tasksMutex_);
    tasks_.push_back(std::move(task));
  }
  mpv_wakeup(handle_);
}

void MpvCore::run() {
  for (;;) {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(tasksMutex_);
      if (quit_) break;
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
    tasks.clear();
    mpv_event* event = mpv_wait_event(handle_, clipWatch_.secondsToNextLook(mpv_get_time_us(handle_)));
    if (event->event_id == MPV_EVENT_SHUTDOWN) break;
    if (event->event_id != MPV_EVENT_NONE) handleEvent(*event);
    lookAtClip();
  }
  item_.reset();
}

void MpvCore::setRendererAttached(bool attached, bool openGL) {
  // Changing the output re-creates it in the middle of a file, so the picture appears (or
  // playback goes on without it) at once. A new output gets frames filtered for it from the
  // start: the filters change before it does, and after the one that goes.
  if (!attached) mpv_set_property_string(handle_, "vo", "null");
  pictureFilters_.setOpenGLOutput(attached && openGL);
  if (attached) mpv_set_property_string(handle_, "vo", "libmpv");
}

void MpvCore::apply(const MpvCoreSettings& settings) {
  MpvCoreSettings had;
  {
    std::lock_guard lock(settingsMutex_);
    had = settings_;
    settings_ = settings;
  }
  MpvCoreOptions::applyChanges(handle_, had, settings);
}

void MpvCore::setPaused(bool paused) {
  clockKeeping_.paused();
  int flag = paused ? 1 : 0;
  mpv_set_property(handle_, "pause", MPV_FORMAT_FLAG, &flag);
}
void MpvCore::setScaling(bool keepAspect, double panscan) {
  mpv_set_property_string(handle_, "keepaspect", keepAspect ? "yes" : "no");
  mpv_set_property(handle_, "panscan", MPV_FORMAT_DOUBLE, &panscan);
}

void MpvCore::load(std::shared_ptr<AVPlayerItem> item, bool looping) {
  unsigned generation = ++generation_;
  post([this, item = std::move(item), looping, generation] { loadNow(item, looping, generation); });
}

void MpvCore::stop() {
  ++generation_;
  post([this] {
    forgetItem();
    stopPlayback();
  });
}

void MpvCore::disableLooping() {
  post([this] {
    looping_ = false;
    mpv_set_property_string(handle_, "loop-file", "no");
    // The timeline holds many more passes: end it where the pass playing now ends. mpv reads
    // "end" only when a file loads, so the event thread stops playback when time-pos gets there.
    double pos = 0;
    const double length = frames_.passLength();
    if (item_ && length > 0 && mpv_get_property(handle_, "time-pos", MPV_FORMAT_DOUBLE, &pos) >= 0)
      endAt_ = (std::floor(pos / length + 1e-6) + 1) * length;
  });
}

void MpvCore::forgetItem() {
  item_.reset();
  entryId_ = -1;
  clipWatch_.clear();
}

// A clip written over in place (a new wallpaper copied onto it, a re-export) or cut short while
// it plays left mpv reading a file whose frames are no longer where the timeline says: the
// picture froze and mpv's reader spun through the timeline's passes. Playback stops at the first
// sign of a change, and the file is loaded again like any clip once it keeps still: checked,
// measured and given a timeline of its own, or failed (and the saver falls back) if it is no
// clip any more.
void MpvCore::lookAtClip() {
  if (!item_) return;
  const auto change = clipWatch_.look(mpv_get_time_us(handle_));
  if (change == ClipFileWatch::Change::None) return;
  if (entryId_ >= 0) {
    entryId_ = -1;  // the stop's END_FILE is not the item's end
    stopPlayback();
  }
  if (change != ClipFileWatch::Change::Settled) return;
  const auto item = item_;  // a failed load forgets item_
  loadNow(item, looping_, generation_.load());
}

void MpvCore::stopPlayback() {
  const char* cmd[] = {"stop", nullptr};
  mpv_command(handle_, cmd);
}

void MpvCore::fail(const std::shared_ptr<AVPlayerItem>& item, const std::string& text) {
  if (item_ == item) forgetItem();
  // Workaround(mpv 0.35): short of memory, mpv fails a load with whatever error it met first; the sample would fail
  // the same way, and the picture stay black with no word of why.
  const bool shortOfMemory = ResourceShortage::memoryShort();
  item->setStatus(AVPlayerItemStatus::Failed, NSError::withDescription(shortOfMemory ? "out of memory" : text));
  if (shortOfMemory) ResourceShortage::report("the media player could not load a clip");
}

namespace {

// loadfile's answer names the playlist entry it made; -1 when it does not.
int64_t playlistEntryIdOf(const mpv_node& result) {
  if (result.format != MPV_FORMAT_NODE_MAP) return -1;
  for (int i = 0; i < result.u.list->num; ++i) {
    if (std::string(result.u.list->keys[i]) == "playlist_entry_id" && result.u.list->values[i].format == MPV_FORMAT_INT64)
      return result.u.list->values[i].u.int64;
  }
  return -1;
}

}  // namespace

void MpvCore::loadNow(const std::shared_ptr<AVPlayerItem>& item, bool looping, unsigned generation) {
  if (generation != generation_.load()) return;  // replaced or removed before it got here
  const URL& url = item->url();
  std::shared_ptr<const FirstPicture> picture;
  ClipProbeResult probe = ClipProbe::probe(url.path(), [&picture](AVFormatContext* format, const ClipProbeResult& clip) {
    picture = FirstPicture::decode(format, clip);
  });
  if (generation != generation_.load()) {
    if (probe.fd >= 0) ::close(probe.fd);
    return;
  }
  if (!probe.playable) {
    fail(item, probe.error);
    return;
  }
  // The layer shows it while mpv opens the clip and decodes that frame again.
  firstPicture_.publish(item, std::move(picture));
  // A clip that shows one picture (one frame, or a still encoded as a video) is played once and
  // its last frame kept on screen: it costs nothing more, where a timeline would draw the same
  // picture at every frame, or present a one-frame clip anew at every pass. A sound track would
  // end with the first pass, so only while muted.
  bool muted = false;
  {
    std::lock_guard lock(settingsMutex_);
    muted = settings_.muted;
  }
  const bool still = looping && probe.onePicture && muted;
  const bool timeline = looping && !still;
  const LoopingTimeline::Pass pass = LoopingTimeline::passOf(probe);
  if (timeline)
    frames_.setTimeline(pass.start, pass.length, probe.firstFrameTime - pass.start, probe.firstFrameDuration);
  else
    frames_.setTimeline(0, 0, probe.firstFrameTime, probe.firstFrameDuration);
  pictureFilters_.setClip(probe);
  item_ = item;
  itemLoaded_ = false;
  looping_ = looping;
  entryId_ = -1;

  // mpv opens the descriptor of the file that was checked, not the path: a file put in the
  // clip's place after the check (the published folders may be writable by others) is never read.
  if (clipFd_ >= 0) ::close(clipFd_);
  clipFd_ = probe.fd;
  clipWatch_.watch(clipFd_);
  std::string source = clipFd_ >= 0 ? "/proc/self/fd/" + std::to_string(clipFd_) : url.path();
  timeline_.close();
  const std::string target = timeline ? timeline_.open(source, pass) : source;
  mpv_set_property_string(handle_, "loop-file", timeline ? "inf" : "no");
  endAt_.reset();
  const std::string perFile = MpvCoreOptions::perFile(probe, timeline, still);
  expected_ = LoadCheck(probe, timeline, timeline_.grouped());
  firstPicture_.waitUntilShown(std::chrono::milliseconds(40));
  PlayerLoadGate::pass();
  const char* cmd[] = {"loadfile", target.c_str(), "replace", perFile.c_str(), nullptr};
  mpv_node result{};
  if (const int error = mpv_command_ret(handle_, cmd, &result); error < 0) {
    fail(item, error == MPV_ERROR_NOMEM ? "out of memory" : "loading failed");
    return;
  }
  entryId_ = playlistEntryIdOf(result);
  mpv_free_node_contents(&result);
}

void MpvCore::handleEvent(const mpv_event& event) {
  switch (event.event_id) {
    case MPV_EVENT_START_FILE:
      fileStarted(static_cast<const mpv_event_start_file*>(event.data));
      break;
    case MPV_EVENT_SEEK:
      frames_.seeked();
      break;
    case MPV_EVENT_PLAYBACK_RESTART:
      frames_.playbackRestarted();
      break;
    case MPV_EVENT_FILE_LOADED:
      fileLoaded();
      break;
    case MPV_EVENT_END_FILE:
      fileEnded(static_cast<const mpv_event_end_file*>(event.data));
      break;
    case MPV_EVENT_PROPERTY_CHANGE:
      propertyChanged(*static_cast<const mpv_event_property*>(event.data));
      break;
    default:
      break;
  }
}

void MpvCore::fileStarted(const mpv_event_start_file* data) {
  if (item_ && entryId_ < 0 && data) entryId_ = data->playlist_entry_id;
  startedEntry_ = data ? data->playlist_entry_id : -1;
  frames_.fileStarted();
}

void MpvCore::fileLoaded() {
  // A file that started before the item's load replaced it (its events may still be on their
  // way) says nothing about the item.
  if (!item_ || itemLoaded_ || startedEntry_ != entryId_) return;
  auto item = item_;
  std::string problem = expected_.whatWasRead(handle_);
  if (!problem.empty()) {
    stopPlayback();
    fail(item, problem);
    return;
  }
  itemLoaded_ = true;
  item->setStatus(AVPlayerItemStatus::ReadyToPlay);
}

void MpvCore::fileEnded(const mpv_event_end_file* data) {
  if (!item_ || !data || data->playlist_entry_id != entryId_) return;
  auto item = item_;
  if (data->reason == MPV_END_FILE_REASON_ERROR)
    fail(item, mpv_error_string(data->error));
  else if (data->reason == MPV_END_FILE_REASON_REDIRECT)
    fail(item, "the file refers to other media");
  else if (data->reason == MPV_END_FILE_REASON_EOF && !itemLoaded_)
    fail(item, "no video data");
  else
    forgetItem();
}

void MpvCore::propertyChanged(const mpv_event_property& property) {
  if (property.format != MPV_FORMAT_DOUBLE || std::string(property.name) != "time-pos") return;
  const double pos = *static_cast<const double*>(property.data);
  if (endAt_ && pos >= *endAt_ - 1e-4) {
    // The last pass is over: this frame belongs to the next one and is never shown.
    endAt_.reset();
    forgetItem();
    stopPlayback();
    return;
  }
  frames_.timePosChanged(pos, mpv_get_time_us(handle_));
}

}  // namespace mw
