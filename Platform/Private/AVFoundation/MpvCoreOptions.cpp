#include "AVFoundation/MpvCoreOptions.hpp"

#include <mpv/client.h>

#include <array>
#include <cstring>
#include <string>

#include "AVFoundation/ClipLimits.hpp"
#include "AVFoundation/DecodeAhead.hpp"
#include "AVFoundation/DecoderThreadChoice.hpp"
#include "AVFoundation/LoadCheck.hpp"

namespace mw {

namespace {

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

// The options of one load, beside the core's own.
std::string MpvCoreOptions::perFile(const ClipProbeResult& probe, bool timeline, bool still) {
  // The timeline refers to the clip, so this one load may follow references; the clip itself was
  // checked before to be a plain container.
  std::string options = timeline ? "access-references=yes" : "access-references=no";
  if (still) options += ",keep-open=always";
  // libavformat reads the clip as the container the probe found, without probing it again; mpv's
  // own Matroska reader takes Matroska, as the probe's check of its first bytes expects.
  const std::string lavfName = probe.formatName.substr(0, probe.formatName.find(','));
  if (!lavfName.empty() && LoadCheck::readerName(probe.formatName) != "mkv") options += ",demuxer-lavf-format=" + lavfName;
  // The file itself, not a timeline of it, is read by that reader and no other. A timeline's
  // files are read by the first reader that takes them, which for Matroska is mpv's own, since
  // the probe passes only the DocTypes it takes.
  if (!timeline && LoadCheck::readerName(probe.formatName) == "mkv") options += ",demuxer=mkv";
  if (int threads = DecoderThreadChoice::countFor(probe)) options += ",vd-lavc-threads=" + std::to_string(threads);
  // Frames decoded ahead hide the decoder's restart at each seam of the looping timeline.
  const int threads = DecoderThreadChoice::effectiveThreads(DecoderThreadChoice::countFor(probe), DecoderThreadChoice::usableCores());
  options += DecodeAhead::mpvOptions(DecodeAhead::forClip(probe, timeline, threads));
  // The one video track the probe checked is the one decoded and shown; any other is never read.
  options += ",vid=" + std::to_string(probe.videoTrack);
  return options;
}

void MpvCoreOptions::configure(mpv_handle* handle, const MpvCoreSettings& settings, const std::string& hwdec) {
  setPrivateConfiguration(handle);
  for (const auto& [name, value] : optionsFor(settings)) setOption(handle, name, value);
  setPictureOptions(handle, hwdec);
  setOutputAndTimingOptions(handle);
}

void MpvCoreOptions::applyChanges(mpv_handle* handle, const MpvCoreSettings& had, const MpvCoreSettings& wanted) {
  const auto before = optionsFor(had);
  const auto after = optionsFor(wanted);
  for (size_t i = 0; i < after.size(); ++i)
    if (std::strcmp(before[i].value, after[i].value) != 0) mpv_set_property_string(handle, after[i].name, after[i].value);
}

}  // namespace mw
