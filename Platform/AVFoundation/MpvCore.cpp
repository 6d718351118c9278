#include "AVFoundation/MpvCore.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <mpv/client.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "AVFoundation/ClipLimits.hpp"
#include "AVFoundation/ClipProbe.hpp"
#include "AVFoundation/LoopingTimelinePlan.hpp"
#include "AVFoundation/PlayerLoadGate.hpp"
#include "AVFoundation/DecodeAhead.hpp"
#include "AVFoundation/DecoderThreadChoice.hpp"
#include "AVFoundation/ToneMapping.hpp"
#include "Foundation/FileDescriptorIO.hpp"
#include "Foundation/HardwareVideo.hpp"
#include "Foundation/ResourceShortage.hpp"

namespace mw {

namespace {

// A timeline lasts at least this long, so that its end, which stalls like loop-file does, comes at
// most once a day. Held as groups of passes (see timelineGroups), a day of a 1 s clip or of a
// 0.1 s clip loads about as fast as the old cap of 20000 passes; shorter clips (three frames at
// 30 fps, or one frame with its sound) get a day of 0.1 s passes instead, since a day of one frame
// at 30 fps (2.6 million passes) already costs noticeably more to load. bench/README.md has the
// figures.
constexpr double kTimelineSeconds = 24 * 3600.0;
constexpr double kShortestDayPass = 0.1;
constexpr int kMinimumPasses = 1000;
constexpr int kMaximumPasses = static_cast<int>(kTimelineSeconds / kShortestDayPass);

// One pass of the looping timeline, in the file's own timestamps: mpv plays the file from `start`
// for `length` seconds, shows the first frame (first frame time - start) into the pass, and cuts
// what lies past the end.
struct Pass {
  double start = 0;
  double length = 0;
};

Pass passOf(const ClipProbeResult& clip) {
  // The pass starts a hair before the first frame, so that no rounding of the seam's time drops
  // that frame as lying before the pass.
  double lead = 0.001;
  // Without an index (MPEG-TS and -PS), the seek that starts each pass searches decode times and
  // lands on the next keyframe unless it aims earlier than one frame past the first packet's
  // decode time; the first frame is shown a B-frame delay after that.
  const double frame = clip.firstFrameDuration > 0 ? clip.firstFrameDuration : 0;
  if (clip.formatName == "mpegts" || clip.formatName == "mpeg")
    lead = std::max(lead, clip.firstFrameTime - clip.firstDecodeTime - frame + 0.002);
  Pass pass;
  pass.start = clip.firstFrameTime - lead;
  // Each pass lasts from its first frame to the end of its last one, so that each frame keeps its
  // own duration across the seam; a lead longer than a frame lengthens it by the difference, or the
  // last frame would fall past the cut.
  pass.length = clip.endTime - clip.firstFrameTime + std::max(0.0, lead - frame + 0.001);
  return pass;
}

// What mpv opens to read an open descriptor of ours.
std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// One entry of an EDL: the file with its byte length as prefix, so no character in the path needs
// escaping, cut to `length` seconds from `start`.
std::string entryOf(const std::string& path, double start, double length) {
  char tail[96];
  std::snprintf(tail, sizeof tail, ",start=%.6f,length=%.6f", start, length);
  return "%" + std::to_string(path.size()) + "%" + path + tail;
}

// An EDL of the entry repeated. Without no_chapters mpv makes a chapter per entry, and its load
// time grows with the square of their number.
std::string repeated(const std::string& head, const std::string& entry, int count, char separator) {
  std::string edl = head + "!no_chapters";
  edl.reserve(edl.size() + (entry.size() + 1) * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    edl += separator;
    edl += entry;
  }
  return edl;
}

// A file in memory that holds the text, for mpv to open through /proc/self/fd; -1 on failure.
int memoryFileOf(const std::string& text) {
  const int fd = ::memfd_create("timeline-group", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (!writeAllAndSync(fd, text)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// mpv's name for the reader of a container: its own for Matroska, libavformat's for the rest.
std::string readerName(const std::string& format) { return format.rfind("matroska", 0) == 0 ? "mkv" : format; }

void setOption(mpv_handle* h, const char* name, const char* value) { mpv_set_option_string(h, name, value); }

// Each of the owner's settings as the mpv option that carries it.
struct SettingOption {
  const char* name;
  const char* value;
};
std::array<SettingOption, 3> optionsFor(const MpvCoreSettings& settings) {
  return {{
      {"stop-screensaver", settings.preventsDisplaySleep ? "yes" : "no"},
      {"aid", settings.muted ? "no" : "auto"},
      {"cache-pause", settings.waitsToMinimizeStalling ? "yes" : "no"},
  }};
}

// A private, fixed configuration: nothing from the user's mpv set-up, no scripts, no network
// helpers, no key bindings, and nothing a clip could point at.
void setPrivateConfiguration(mpv_handle* h) {
  setOption(h, "config", "no");
  setOption(h, "access-references", "no");
  setOption(h, "autoload-files", "no");
  setOption(h, "ytdl", "no");
  setOption(h, "load-scripts", "no");
  setOption(h, "load-stats-overlay", "no");
  setOption(h, "load-osd-console", "no");
  setOption(h, "load-auto-profiles", "no");
  setOption(h, "osc", "no");
  setOption(h, "input-default-bindings", "no");
  setOption(h, "input-vo-keyboard", "no");
  setOption(h, "terminal", "no");
  setOption(h, "msg-level", "all=no");
  setOption(h, "idle", "yes");
  setOption(h, "keep-open", "no");
  // Times stay the file's own (an MPEG-TS clip starts at 1.4 s), as the looping timeline's do.
  setOption(h, "rebase-start-time", "no");
  // A Matroska file's ordered chapters may name segments in other files.
  setOption(h, "ordered-chapters", "no");
  // A saver shows the clip's picture and nothing else: no subtitle track is ever selected, so
  // mpv's subtitle path (its decoders, libass, the fonts a file carries) never starts, and no
  // on-screen message is drawn over the picture.
  setOption(h, "sid", "no");
  setOption(h, "secondary-sid", "no");
  setOption(h, "embeddedfonts", "no");
  setOption(h, "osd-level", "0");
}

// How the picture is decoded, turned and blended.
void setPictureOptions(mpv_handle* h, const std::string& hwdec) {
  setOption(h, "hwdec", hwdec.c_str());
  // Workaround(mpv 0.35): mpv's render API claims to turn rotated clips for every renderer, yet its software renderer
  // does not: it crops the unturned picture to the turned picture's rectangle, which fails an
  // assertion (an abort of the whole process) for a quarter turn and shows a half turn upside
  // down. So no frame carries a rotation unless an OpenGL renderer is attached; until then the
  // picture filters turn the picture itself.
  setOption(h, "video-rotate", "no");
  // The OpenGL renderer blends a picture with alpha over a checkerboard unless told otherwise; a
  // layer shows what lies under it, which is the view's black background.
  setOption(h, "alpha", "blend");
  setOption(h, "background", "#000000");
  // The decoder's set-up grows with its thread count (bench/README.md), and 4 threads decode 1080p
  // well ahead of time.
  const int cores = DecoderThreadChoice::effectiveThreads(0, DecoderThreadChoice::usableCores());
  setOption(h, "vd-lavc-threads", std::to_string(cores).c_str());
  setOption(h, "keepaspect", "yes");
  // The decoder refuses a picture larger than the probe lets through, whatever the file told the
  // probe: a frame of 16000x16000 costs a gigabyte.
  setOption(h, "vd-lavc-o", ("max_pixels=" + std::to_string(ClipLimits::kMaxPixels)).c_str());
}

// Where frames go before a layer shows them, when they go out, and what is read ahead of them.
void setOutputAndTimingOptions(mpv_handle* h) {
  // Until a layer gives the core a render context, frames go nowhere, so that a player nobody
  // shows still plays (the render API's output alone would fail and end the file).
  setOption(h, "vo", "null");
  setOption(h, "pause", "yes");
  // Frames go out at their time, not ahead of it, and at first none is dropped: a frame drawn a
  // little late (the machine busy for a moment) is still shown. Once playback is seen to run
  // slower than real time (keepClock), late frames are dropped instead.
  setOption(h, "video-timing-offset", "0");
  setOption(h, "framedrop", "no");
  // mpv expands its window title from the file name several times a frame. The looping
  // timeline's name is the clip's path thousands of times over, and that expansion alone took a
  // good share of the playing CPU time (bench/README.md). No window of mpv's ever shows the title.
  setOption(h, "title", "saverhost");
  // What the demuxer reads ahead is bounded in bytes as well as in time: a clip whose video lasts
  // two milliseconds makes a second of the looping timeline hundreds of passes through the file,
  // and mpv kept a great many of them ahead (and behind, which nothing here seeks back into;
  // bench/README.md has the figures).
  // 16 MiB is more than a second of 4K at 100 Mbit/s.
  setOption(h, "demuxer-max-bytes", "16MiB");
  setOption(h, "demuxer-max-back-bytes", "0");
  // The software renderer's cheapest correct conversion. A clip larger than the window is scaled
  // down on the main thread with it: bilinear (whose filter widens with the reduction, so it
  // does not alias) costs far less than the default lanczos there and lets 2160p30 show every
  // frame in a 1920x1080 window, where lanczos dropped frames (bench/README.md).
  setOption(h, "sws-allow-zimg", "no");
  setOption(h, "sws-fast", "yes");
  setOption(h, "sws-scaler", "bilinear");
}

}  // namespace

std::shared_ptr<MpvCore> MpvCore::create(const MpvCoreSettings& settings) {
  mpv_handle* h = mpv_create();
  if (!h) return nullptr;
  setPrivateConfiguration(h);
  for (const auto& [name, value] : optionsFor(settings)) setOption(h, name, value);
  // Without a GPU device node hardware decoding can only fail, after trying each back end in turn
  // (slowly, and with messages on standard error).
  const std::string hwdec = hasHardwareVideoDevice() ? "auto-safe" : "no";
  setPictureOptions(h, hwdec);
  setOutputAndTimingOptions(h);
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
    core.reset(new MpvCore());
  } catch (const std::bad_alloc&) {
    mpv_terminate_destroy(h);
    return nullptr;
  }
  core->handle_ = h;
  core->defaultHwdec_ = core->appliedHwdec_ = hwdec;
  core->appliedRotate_ = "no";
  core->settings_ = settings;
  try {
    core->thread_ = std::thread([raw = core.get()] { raw->run(); });
  } catch (const std::system_error&) {
    return nullptr;  // the core goes with its handle; no thread to stop
  }
  return core;
}

int MpvCore::decoderThreadsFor(const ClipProbeResult& clip) {
  if (const int fixed = DecoderThreadChoice::fixedCount(); fixed > 0) return fixed;
  return DecoderThreadChoice::threadsFor(clip, DecoderThreadChoice::usableCores());
}

int MpvCore::timelinePasses(double clipSeconds) {
  if (!(clipSeconds > 0)) return kMinimumPasses;
  double passes = std::ceil(kTimelineSeconds / clipSeconds);
  return static_cast<int>(std::clamp(passes, double(kMinimumPasses), double(kMaximumPasses)));
}

MpvCore::TimelineGroups MpvCore::timelineGroups(int passes) {
  if (passes < 4) return {passes, 1};
  // About the square root each, so that both timelines stay short. A divisor keeps the count of
  // passes exact; a count with none near its root gets whole groups, a few passes more.
  const int root = static_cast<int>(std::ceil(std::sqrt(double(passes))));
  for (int size = root; size * 4 >= root; --size)
    if (passes % size == 0) return {passes / size, size};
  return {(passes + root - 1) / root, root};
}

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
  endCore(handle_, clipFd_, groupFd_);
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

std::string MpvCore::pictureFiltersFor(const ClipProbeResult& clip, bool openGLOutput) {
  std::vector<std::string> filters;
  // First, while the lines of the stored picture are still the fields' lines. One picture out
  // for each picture in, so a pass shows each of the clip's frames once; and a picture the
  // decoder does not flag as interlaced goes through as it is.
  if (clip.interlaced) filters.emplace_back("lavfi-bwdif=mode=send_frame:deint=interlaced");
  if (!openGLOutput && clip.rotation != 0) {
    if (clip.rotation == 90) {
      filters.emplace_back("lavfi-transpose=dir=clock");
    } else if (clip.rotation == 180) {
      filters.emplace_back("lavfi-hflip");
      filters.emplace_back("lavfi-vflip");
    } else if (clip.rotation == 270) {
      filters.emplace_back("lavfi-transpose=dir=cclock");
    } else {
      char rotate[128];
      const double angle = clip.rotation * M_PI / 180.0;
      std::snprintf(rotate, sizeof rotate, "lavfi-rotate=angle=%.6f:ow=rotw(%.6f):oh=roth(%.6f)", angle, angle, angle);
      filters.emplace_back(rotate);
    }
  }
  // Colours multiplied by their alpha are the picture over black, which stays when the software
  // renderer's conversion drops the alpha.
  if (!openGLOutput && clip.hasAlpha) filters.emplace_back("lavfi=[premultiply=inplace=1]");
  // The OpenGL renderer tone-maps an HDR picture itself; the software one needs it done first.
  if (!openGLOutput) {
    if (std::string toneMap = ToneMapping::filterFor(clip); !toneMap.empty()) filters.push_back(toneMap);
  }
  std::string list;
  for (const auto& filter : filters) list += (list.empty() ? "" : ",") + filter;
  return list;
}

void MpvCore::applyPictureFilters() {
  const std::string rotate = openGLOutput_ ? "0" : "no";
  const std::string filters = pictureFiltersFor(pictureFacts_, openGLOutput_);
  // The filters work on frames in memory: frames of a hardware decoder would be copied back for
  // them, which costs more than decoding in software.
  const std::string hwdec = filters.empty() ? defaultHwdec_ : "no";
  if (rotate != appliedRotate_) mpv_set_property_string(handle_, "video-rotate", rotate.c_str());
  if (hwdec != appliedHwdec_) mpv_set_property_string(handle_, "hwdec", hwdec.c_str());
  if (filters != appliedFilters_) mpv_set_property_string(handle_, "vf", filters.c_str());
  appliedRotate_ = rotate;
  appliedHwdec_ = hwdec;
  appliedFilters_ = filters;
}

void MpvCore::setRendererAttached(bool attached, bool openGL) {
  // Changing the output re-creates it in the middle of a file, so the picture appears (or
  // playback goes on without it) at once. A new output gets frames filtered for it from the
  // start: the filters change before it does, and after the one that goes.
  if (!attached) mpv_set_property_string(handle_, "vo", "null");
  {
    std::lock_guard lock(pictureMutex_);
    openGLOutput_ = attached && openGL;
    applyPictureFilters();
  }
  if (attached) mpv_set_property_string(handle_, "vo", "libmpv");
}

void MpvCore::apply(const MpvCoreSettings& settings) {
  std::array<SettingOption, 3> had;
  {
    std::lock_guard lock(settingsMutex_);
    had = optionsFor(settings_);
    settings_ = settings;
  }
  const auto wanted = optionsFor(settings);
  for (size_t i = 0; i < wanted.size(); ++i)
    if (std::strcmp(had[i].value, wanted[i].value) != 0) mpv_set_property_string(handle_, wanted[i].name, wanted[i].value);
}

// Main thread, for each frame presented. A clip the machine cannot decode or draw in time (mpv's
// output waits for each frame, so its clock slips) plays slower than real time; the clock policy
// says when late frames are dropped instead, and when the decoder skips frames (below).
void MpvCore::keepClock(const FrameTracker::Frame& frame) {
  clock_.framePresented(frame.epoch, frame.timelinePosition, mpv_get_time_us(handle_));
  if (clock_.dropsLateFrames() && !droppingLateFrames_) {
    droppingLateFrames_ = true;
    mpv_set_property_string(handle_, "framedrop", "vo");
  }
}

// Main thread, for each frame presented. Dropping at the output saves the drawing but not the
// decoding, and decoding alone was more than a starved machine gives (bench/README.md,
// "Starved machine"). So the decoder then skips the frames no other frame refers to, a good part
// of its work, until the policy tries it without again; mpv's own dropping in the
// decoder would do it, but it follows audio only. The decoder reads that when it is made, which is
// when the video track is chosen again; mpv then seeks exactly to the frame on screen. Done where
// a keyframe is on screen (a pass's start, or a frame the decoder says is intra-coded), that seek
// decodes from that keyframe; done anywhere else, it decoded up to 4 s of frames on the starved
// core and lost more than the skipping won.
void MpvCore::skipFramesWhenStarved(double clipPosition) {
  const bool passBegan = lastClipPosition_ && clipPosition < *lastClipPosition_;
  lastClipPosition_ = clipPosition;
  if (!clock_.changePending()) return;
  if (!passBegan && !showsIntraFrame()) return;
  char* track = mpv_get_property_string(handle_, "vid");
  if (!track) return;
  const std::string vid = track;
  mpv_free(track);
  const std::optional<bool> skip = clock_.keyframeShown(mpv_get_time_us(handle_));
  if (!skip) return;
  // Asked for without waiting, in this order: waited for, the three held the main thread 0.4 s on
  // the starved core (mpv tears its output down and makes it anew, and nothing was drawn
  // meanwhile), and the picture stood 0.7 to 0.9 s against about 0.55 s so. mpv copies each value.
  const char* values[] = {*skip ? "nonref" : "default", "no", vid.c_str()};
  mpv_set_property_async(handle_, 0, "vd-lavc-skipframe", MPV_FORMAT_STRING, &values[0]);
  mpv_set_property_async(handle_, 0, "vid", MPV_FORMAT_STRING, &values[1]);
  mpv_set_property_async(handle_, 0, "vid", MPV_FORMAT_STRING, &values[2]);
}

// The output's frame, which is the one drawn or the one after it: an intra-coded one is where the
// container's keyframes are in the clips here, and the exact seek then decodes a frame or two.
bool MpvCore::showsIntraFrame() {
  char* type = mpv_get_property_string(handle_, "video-frame-info/picture-type");
  const bool intra = type && std::strcmp(type, "I") == 0;
  mpv_free(type);
  return intra;
}

void MpvCore::setPaused(bool paused) {
  clock_.paused();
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

// The options of one load, beside the core's own.
std::string perFileOptions(const ClipProbeResult& probe, bool timeline, bool still) {
  // The timeline refers to the clip, so this one load may follow references; the clip itself was
  // checked before to be a plain container.
  std::string options = timeline ? "access-references=yes" : "access-references=no";
  if (still) options += ",keep-open=always";
  // libavformat reads the clip as the container the probe found, without probing it again; mpv's
  // own Matroska reader takes Matroska, as the probe's check of its first bytes expects.
  const std::string lavfName = probe.formatName.substr(0, probe.formatName.find(','));
  if (!lavfName.empty() && readerName(probe.formatName) != "mkv") options += ",demuxer-lavf-format=" + lavfName;
  // The file itself, not a timeline of it, is read by that reader and no other. A timeline's
  // files are read by the first reader that takes them, which for Matroska is mpv's own, since
  // the probe passes only the DocTypes it takes.
  if (!timeline && readerName(probe.formatName) == "mkv") options += ",demuxer=mkv";
  if (int threads = MpvCore::decoderThreadsFor(probe)) options += ",vd-lavc-threads=" + std::to_string(threads);
  // Frames decoded ahead hide the decoder's restart at each seam of the looping timeline.
  const int threads = DecoderThreadChoice::effectiveThreads(MpvCore::decoderThreadsFor(probe), DecoderThreadChoice::usableCores());
  options += DecodeAhead::mpvOptions(DecodeAhead::forClip(probe, timeline, threads));
  // The one video track the probe checked is the one decoded and shown; any other is never read.
  options += ",vid=" + std::to_string(probe.videoTrack);
  return options;
}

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

// Workaround(mpv 0.35): each pass is cut to the video stream's frames, since an audio track that
// outlasts the video would otherwise freeze the picture at each seam. Passes go in groups where there are enough of them
// (timelineGroups); a group is a file in memory that the returned timeline names over and over.
std::string MpvCore::loopingTimelineOf(const std::string& source, double passStart, double passLength) {
  const std::string clipEntry = entryOf(source, passStart, passLength);
  const TimelineGroups layout = timelineGroups(std::max(1, LoopingTimelinePlan::current()->passesFor(passLength)));
  if (layout.passesPerGroup > 1)
    groupFd_ = memoryFileOf(repeated("# mpv EDL v0\n", clipEntry, layout.passesPerGroup, '\n'));
  if (groupFd_ < 0) return repeated("edl://", clipEntry, layout.groups * layout.passesPerGroup, ';');
  // A group lasts its passes as mpv reads their lengths, to the microsecond.
  const double groupLength = layout.passesPerGroup * (std::round(passLength * 1e6) / 1e6);
  const std::string group = entryOf(descriptorPath(groupFd_), 0, groupLength);
  return repeated("edl://", group, layout.groups, ';');
}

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
  const Pass pass = passOf(probe);
  if (timeline)
    frames_.setTimeline(pass.start, pass.length, probe.firstFrameTime - pass.start, probe.firstFrameDuration);
  else
    frames_.setTimeline(0, 0, probe.firstFrameTime, probe.firstFrameDuration);
  {
    std::lock_guard lock(pictureMutex_);
    pictureFacts_ = probe;
    pictureFacts_.fd = -1;
    applyPictureFilters();
  }
  item_ = item;
  itemLoaded_ = false;
  looping_ = looping;
  entryId_ = -1;

  // mpv opens the descriptor of the file that was checked, not the path: a file put in the
  // clip's place after the check (the published folders may be writable by others) is never read.
  if (clipFd_ >= 0) ::close(clipFd_);
  clipFd_ = probe.fd;
  clipWatch_.watch(clipFd_);
  std::string source = clipFd_ >= 0 ? descriptorPath(clipFd_) : url.path();
  if (groupFd_ >= 0) ::close(groupFd_);
  groupFd_ = -1;
  const std::string target = timeline ? loopingTimelineOf(source, pass.start, pass.length) : source;
  const bool grouped = groupFd_ >= 0;
  mpv_set_property_string(handle_, "loop-file", timeline ? "inf" : "no");
  endAt_.reset();
  const std::string perFile = perFileOptions(probe, timeline, still);
  expected_ = {std::string(grouped ? "edl/edl/" : timeline ? "edl/" : "") + readerName(probe.formatName), probe.codecName,
               probe.width, probe.height, probe.videoTrack};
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

namespace {

const mpv_node* field(const mpv_node& map, const char* key) {
  if (map.format != MPV_FORMAT_NODE_MAP) return nullptr;
  for (int k = 0; k < map.u.list->num; ++k)
    if (std::string(map.u.list->keys[k]) == key) return &map.u.list->values[k];
  return nullptr;
}

std::string text(const mpv_node* node) { return node && node->format == MPV_FORMAT_STRING ? node->u.string : ""; }
int64_t number(const mpv_node* node) { return node && node->format == MPV_FORMAT_INT64 ? node->u.int64 : 0; }

}  // namespace

std::string MpvCore::whatWasRead() {
  // mpv names each reader it went through, outermost first: "edl/mpegts" for the looping timeline
  // of a transport stream. Anything more (a timeline or playlist inside the file) or anything
  // else is not the clip that was checked.
  char* format = mpv_get_property_string(handle_, "file-format");
  std::string read = format ? format : "";
  mpv_free(format);
  if (read != expected_.reader) return "the file refers to other media";
  mpv_node tracks{};
  if (mpv_get_property(handle_, "track-list", MPV_FORMAT_NODE, &tracks) < 0) return "no video track";
  std::string problem = "no video track";
  if (tracks.format == MPV_FORMAT_NODE_ARRAY) {
    for (int i = 0; i < tracks.u.list->num; ++i) {
      const mpv_node& track = tracks.u.list->values[i];
      // The track pinned at the load, which mpv must have taken.
      if (text(field(track, "type")) != "video" || number(field(track, "id")) != expected_.track) continue;
      const mpv_node* selected = field(track, "selected");
      if (!selected || selected->format != MPV_FORMAT_FLAG || !selected->u.flag) {
        problem = "the file is not the clip that was checked";
        break;
      }
      int64_t w = number(field(track, "demux-w")), h = number(field(track, "demux-h"));
      if (text(field(track, "codec")) != expected_.codec ||
          (w && expected_.width && w != expected_.width) || (h && expected_.height && h != expected_.height))
        problem = "the file is not the clip that was checked";
      else
        problem.clear();
      break;
    }
  }
  mpv_free_node_contents(&tracks);
  return problem;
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
  std::string problem = whatWasRead();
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

// Which frame is on screen is the tracker's to say (time-pos runs ahead of the picture); what
// the core adds is the clock check, and mpv's time-pos for a change the event thread has not
// seen yet.
std::optional<double> MpvCore::presentedFramePosition(int64_t targetTime, int64_t takenAt) {
  const auto presented = frames_.presented(targetTime, takenAt, [this]() -> std::optional<double> {
    double pos = 0;
    if (mpv_get_property(handle_, "time-pos", MPV_FORMAT_DOUBLE, &pos) < 0) return std::nullopt;
    return pos;
  });
  if (!presented) return std::nullopt;
  keepClock(presented->frame);
  skipFramesWhenStarved(presented->clipPosition);
  return presented->clipPosition;
}

}  // namespace mw
