// The clips that users' libraries hold, each played by the real host as the picked clip: it plays
// every frame of every pass once, in order, with a clean wrap from its last frame to its first,
// or it fails with a clear line and the bundled sample plays instead. The clips come from
// make-clip beside this file; what each frame's position must be comes from ffprobe, or from mpv
// itself where a row says so.
//
// A new kind of clip is a case in make-clip and a row in kCorpus. A row may carry a check of its
// own (a pixel grab, say), run while the host plays it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../Host/HostProcess.hpp"
#include "SaverLogLines.hpp"

namespace mw::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Plays: every pass shows every frame. OnePicture: a clip whose frames are all one picture is shown
// once and kept on screen, not drawn again at every frame. FallsBack: refused, the sample plays.
enum class Outcome { Plays, OnePicture, FallsBack };

struct CorpusRun;

struct CorpusRow {
  const char* kind;  // make-clip's name for it
  Outcome outcome = Outcome::Plays;
  const char* failure = "";  // FallsBack: the reason the fallback line gives
  const char* extension = "mp4";
  // A fault known and not fixed yet: the row is skipped with this text, unless
  // MW_CORPUS_KNOWN_FAULTS=1 asks to see it fail.
  const char* knownFault = "";
  // Runs once the host shows the clip, before it ends.
  std::function<void(CorpusRun&)> whilePlaying = {};
  // The looping timeline's passes, when not the day's worth the saver gives the clip.
  const char* timelinePasses = nullptr;
  // The video stream that plays, as ffprobe selects it, where the file holds more than one.
  const char* videoStream = "v:0";
  // The frames' times as mpv itself gives them, played once, where the file gives decode times
  // only and players time its frames each their own way (libavcodec's best effort and mpv differ
  // by a frame for packed B-frames in AVI).
  bool timedByMpv = false;
};
void PrintTo(const CorpusRow& row, std::ostream* os) { *os << row.kind; }

// One frame of the clip as libavformat gives its timestamps, which is what mpv sees.
struct ClipFrame {
  double position;
  double duration;
};

// What the screen shows a few passes into the clip, once the frame log holds the passes its own
// checks need, so that the grab cannot cost them a frame.
QImage grabAfterPasses(CorpusRun& r);

// Nothing but the clip's picture: the subtitle clips are teal with a red dot, so any white on
// screen is text drawn over it.
void showsNoText(CorpusRun& r) {
  QImage screen = grabAfterPasses(r);
  ASSERT_FALSE(screen.isNull()) << "no grab of the screen";
  EXPECT_EQ(brightPixels(screen), 0) << "white pixels over a teal picture: text was drawn";
}

// The bars clips are half red, half white: in SDR, and in HDR as an SDR rendition of it shows
// them, not the washed-out colours of an HDR picture converted as if it were SDR.
void showsRedAndWhiteBars(CorpusRun& r) {
  QImage screen = grabAfterPasses(r).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(screen.isNull()) << "no grab of the screen";
  int red = 0, white = 0;
  std::map<QRgb, int> seen;
  for (int y = 0; y < screen.height(); ++y) {
    for (int x = 0; x < screen.width(); ++x) {
      QRgb c = screen.pixel(x, y);
      if (qRed(c) > 180 && qGreen(c) < 50 && qBlue(c) < 50) ++red;
      if (qRed(c) > 190 && qGreen(c) > 190 && qBlue(c) > 190 && std::abs(qRed(c) - qBlue(c)) < 25) ++white;
      ++seen[c];
    }
  }
  std::vector<std::pair<int, QRgb>> common;
  for (const auto& [c, n] : seen) common.emplace_back(n, c);
  std::sort(common.rbegin(), common.rend());
  std::ostringstream colours;
  for (size_t i = 0; i < std::min<size_t>(4, common.size()); ++i)
    colours << "(" << qRed(common[i].second) << "," << qGreen(common[i].second) << "," << qBlue(common[i].second)
            << ") x" << common[i].first << " ";
  // Each bar is half of the 320x180 window, less the moving dot.
  EXPECT_GT(red, 160 * 180 * 9 / 10) << "commonest colours: " << colours.str();
  EXPECT_GT(white, 160 * 180 * 9 / 10) << "commonest colours: " << colours.str();
}

const CorpusRow kCorpus[] = {
    {"h264-mp4"},
    {"hevc-8bit"},
    {"hevc-10bit"},
    {"vp9-mp4"},
    {"av1-mp4"},
    {"prores-mov", Outcome::Plays, "", "mov"},
    {"h264-mov", Outcome::Plays, "", "mov"},
    {"h264-fragmented-mp4"},
    {"h264-mp4-no-edit-list"},
    {"h264-matroska-as-mp4"},
    {"vp9-webm-as-mp4"},
    {"h264-mpegts-as-mp4"},
    {"rotated-90"},
    {"rotated-180"},
    {"rotated-270"},
    {"hevc-rotated-90"},
    {"rate-23.976"},
    {"rate-24"},
    {"rate-25"},
    {"rate-60"},
    {"rate-variable"},
    {"size-16x16"},
    {"size-odd-vp9"},
    {"size-odd-444"},
    {"chroma-422"},
    {"chroma-444"},
    {"audio-longer"},
    {"audio-shorter"},
    {"audio-only", Outcome::FallsBack, "no video track"},
    {"single-frame", Outcome::OnePicture},
    {"still-two-seconds", Outcome::OnePicture},
    {"blinking-dot"},
    {"short-0.2s"},
    {"huge-gop"},
    {"interlaced"},
    {"alpha-prores-4444", Outcome::Plays, "", "mov"},
    // Clips as they come from phones, cameras, browsers and editors.
    {.kind = "subtitles-mov-text", .whilePlaying = showsNoText},
    {.kind = "subtitles-ass-matroska", .extension = "mkv", .whilePlaying = showsNoText},
    {.kind = "second-video-default-mp4", .videoStream = "v:1"},
    {.kind = "thumbnail-first-matroska", .extension = "mkv", .videoStream = "v:1"},
    {.kind = "webm-live", .extension = "webm"},
    {.kind = "sdr-bars", .whilePlaying = showsRedAndWhiteBars},
    {.kind = "hdr-pq", .whilePlaying = showsRedAndWhiteBars},
    {.kind = "hdr-hlg", .whilePlaying = showsRedAndWhiteBars},
    {"truncated-mp4"},
    {.kind = "avi-bframes-as-mp4", .timedByMpv = true},
    {"mpeg2-mxf", Outcome::Plays, "", "mxf"},
    {"vfr-timescale-600"},
};

// A timeline of 8 passes is held as 4 groups of 2 passes: these clips cross the seam between two
// groups at every second pass, where a day's timeline crosses one every hundred passes or so.
const CorpusRow kGroupedCorpus[] = {
    {.kind = "h264-mp4", .timelinePasses = "8"},
    {.kind = "h264-mpegts-as-mp4", .timelinePasses = "8"},
    {.kind = "h264-matroska-as-mp4", .timelinePasses = "8"},
    {.kind = "audio-longer", .timelinePasses = "8"},
    {.kind = "rate-variable", .timelinePasses = "8"},
    {.kind = "short-0.2s", .timelinePasses = "8"},
};

// What one run of the host gave, for the row's own checks too.
struct CorpusRun {
  HostHome home;
  PrivateDisplay display{640, 360};
  HostProcess host;
  std::string clip;
  std::string frameLog;
  size_t clipFrames = 0;
};

int runCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The clip of that kind, made once per build tree (again when make-clip changed).
std::string corpusClip(const CorpusRow& row) {
  fs::path script = fs::path(MW_SOURCE_DIR) / "tests/ClipCorpus/make-clip";
  fs::path dir = fs::path(MW_BUILD_DIR) / "clip-corpus";
  fs::create_directories(dir);
  fs::path clip = dir / (std::string(row.kind) + "." + row.extension);
  std::error_code ec;
  if (fs::exists(clip, ec) && fs::last_write_time(clip, ec) >= fs::last_write_time(script, ec)) return clip.string();
  std::string part = clip.string() + ".part." + std::to_string(::getpid());
  std::string output;
  if (runCommand("'" + script.string() + "' '" + row.kind + "' '" + part + "' 2>&1", output) != 0) {
    ADD_FAILURE() << "make-clip " << row.kind << " failed: " << output;
    fs::remove(part, ec);
    return "";
  }
  fs::rename(part, clip);
  return clip.string();
}

std::vector<ClipFrame> framesOf(const std::string& clip, const std::string& stream) {
  std::string output;
  std::vector<ClipFrame> frames;
  if (runCommand("ffprobe -v error -select_streams " + stream + " -show_entries frame=best_effort_timestamp_time,pkt_duration_time "
                 "-of csv=p=0 '" + clip + "'",
                 output) != 0)
    return frames;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    double position = 0, duration = 0;
    if (std::sscanf(line.c_str(), "%lf,%lf", &position, &duration) >= 1) frames.push_back({position, duration});
  }
  std::sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
  return frames;
}

// The frames as mpv decodes and times them, in the order shown: each frame's time as it enters the
// picture filters, which is its time on the timeline. A frame lasts until the next one; the last
// one's duration is unknown (0).
std::vector<ClipFrame> framesByMpv(const std::string& clip) {
  std::string output;
  std::vector<ClipFrame> frames;
  if (runCommand("mpv --no-config --vo=null --ao=null --untimed --framedrop=no --vf=lavfi=[showinfo] "
                 "--msg-level=all=no,ffmpeg=v '" + clip + "' 2>&1",
                 output) != 0)
    return frames;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    auto at = line.find("pts_time:");
    if (at == std::string::npos) continue;
    frames.push_back({std::atof(line.c_str() + at + 9), 0});
  }
  std::sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
  for (size_t i = 0; i + 1 < frames.size(); ++i) frames[i].duration = frames[i + 1].position - frames[i].position;
  return frames;
}

struct LoggedFrame {
  double time;
  double position;
};

std::vector<LoggedFrame> readFrameLog(const std::string& path) {
  std::vector<LoggedFrame> frames;
  for (const auto& line : readLines(path)) {
    LoggedFrame f{};
    int view = 0;
    if (std::sscanf(line.c_str(), "%lf %lf %d", &f.time, &f.position, &view) == 3) frames.push_back(f);
  }
  return frames;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Checks the frame log against the clip's frames; answers what is wrong, one finding a line.
std::string playbackFindings(const std::vector<ClipFrame>& clip, const std::vector<LoggedFrame>& logged) {
  std::ostringstream findings;
  constexpr double kSame = 0.0006;  // s: timestamps as containers round them
  auto indexOf = [&](double position) {
    auto it = std::lower_bound(clip.begin(), clip.end(), position - kSame,
                               [](const ClipFrame& f, double p) { return f.position < p; });
    return it != clip.end() && std::fabs(it->position - position) <= kSame ? static_cast<int>(it - clip.begin()) : -1;
  };
  // Passes: a pass ends where the position goes back.
  std::vector<std::vector<int>> passes(1);
  std::vector<double> wrapIntervals;
  int unknown = 0, repeats = 0;
  for (size_t i = 0; i < logged.size(); ++i) {
    int index = indexOf(logged[i].position);
    if (index < 0) {
      if (unknown++ < 3) findings << "frame log position " << logged[i].position << " is no frame of the clip\n";
      continue;
    }
    if (!passes.back().empty()) {
      int last = passes.back().back();
      if (index == last) {
        if (repeats++ < 3) findings << "frame at " << logged[i].position << " shown twice in a row\n";
        continue;
      }
      if (index <= last) {
        passes.emplace_back();
        wrapIntervals.push_back(logged[i].time - logged[i - 1].time);
      }
    }
    passes.back().push_back(index);
  }
  if (passes.size() < 4) {
    findings << "only " << passes.size() << " passes in " << logged.size() << " frames\n";
    return findings.str();
  }
  passes.pop_back();  // cut short by the end of the run
  if (passes.front().front() != 0)
    findings << "the first frame shown is at " << clip[passes.front().front()].position << ", not the clip's first\n";
  // A frame that the machine was too busy to draw goes missing now and then, a different one each
  // time (at 60 frames a second on a loaded machine, one in ten): those are counted, and bounded
  // to a quarter of the frames. A frame the player loses (at the seam, say) is missing from
  // nearly every pass, which chance does not do to one frame in three quarters of them.
  std::map<int, int> missing;
  int dropped = 0;
  for (const auto& pass : passes) {
    std::vector<bool> seen(clip.size());
    for (int index : pass) seen[static_cast<size_t>(index)] = true;
    for (size_t i = 0; i < clip.size(); ++i) {
      if (seen[i]) continue;
      ++missing[static_cast<int>(i)];
      ++dropped;
    }
  }
  const int passCount = static_cast<int>(passes.size());
  int reported = 0;
  for (const auto& [index, count] : missing) {
    if (count * 4 < passCount * 3 || count < 2) continue;
    if (reported++ < 6)
      findings << "frame " << index << " at " << clip[static_cast<size_t>(index)].position << " missing in " << count
               << " of " << passCount << " passes\n";
  }
  if (reported > 6) findings << "and " << reported - 6 << " frames more\n";
  const int expected = passCount * static_cast<int>(clip.size());
  if (dropped * 4 > expected) findings << dropped << " of " << expected << " frames missing\n";
  // At the wrap the last frame stays for its own duration, as a frame inside the clip does;
  // the median over the wraps, so that a busy moment of the machine does not count.
  std::vector<double> inside;
  for (size_t i = 1; i < logged.size(); ++i)
    if (logged[i].position > logged[i - 1].position) inside.push_back(logged[i].time - logged[i - 1].time);
  double lastDuration = clip.back().duration > 0 ? clip.back().duration : median(inside);
  double wrap = median(wrapIntervals);
  if (wrap > lastDuration + 2 * median(inside) + 0.02)
    findings << "the last frame stays " << wrap * 1000 << " ms at the wrap (median), its own duration is "
             << lastDuration * 1000 << " ms\n";
  // Nor does it only blink: a frame on screen for a few milliseconds is as good as lost, whatever
  // duration the container wrote for it. (A variable-rate clip's last frame may rightly be
  // shorter than the frames before it: a third of them in rate-variable.)
  if (wrap < median(inside) / 4)
    findings << "the last frame stays only " << wrap * 1000 << " ms at the wrap (median), a frame inside the clip "
             << median(inside) * 1000 << " ms\n";
  return findings.str();
}

QImage grabAfterPasses(CorpusRun& r) {
  const size_t frames = 4 * r.clipFrames + 2;
  EXPECT_TRUE(waitUntil([&] { return readFrameLog(r.frameLog).size() >= frames || !r.host.running(); }, 30s));
  return r.display.grab(r.home.dir());
}

class ClipCorpus : public ::testing::TestWithParam<CorpusRow> {};

TEST_P(ClipCorpus, PlaysEveryFrameOfEveryPassOrFallsBack) {
  const CorpusRow& row = GetParam();
  const char* showFaults = std::getenv("MW_CORPUS_KNOWN_FAULTS");
  if (*row.knownFault && !(showFaults && std::string(showFaults) == "1")) GTEST_SKIP() << row.knownFault;
  CorpusRun r;
  ASSERT_TRUE(r.display.ok()) << "Xvfb did not start";
  r.clip = corpusClip(row);
  ASSERT_FALSE(r.clip.empty());
  std::vector<ClipFrame> frames = row.timedByMpv ? framesByMpv(r.clip) : framesOf(r.clip, row.videoStream);
  r.clipFrames = frames.size();
  if (row.outcome != Outcome::FallsBack) {
    ASSERT_FALSE(frames.empty()) << "ffprobe found no frames in " << r.clip;
  }
  r.home.dir().write("config/saverhost/com.mirawall.MirawallSaver.ini", "[General]\nCustomClipPath=" + r.clip + "\n");
  r.frameLog = r.home.path("frames.log");
  auto env = r.home.environment();
  r.display.applyTo(env);
  if (row.timelinePasses) env.insert("MIRAWALL_TIMELINE_PASSES", row.timelinePasses);

  // Four passes at least, after the host's start.
  double length = frames.empty() ? 1.0 : frames.back().position + std::max(frames.back().duration, 0.0) - frames.front().position;
  double seconds = std::max(4.0, 2.0 + 5 * length);
  std::ostringstream stopAfter;
  stopAfter << seconds;
  ASSERT_TRUE(r.host.start({"--window", "320x180", "--stop-after", stopAfter.str(), "--frame-log", r.frameLog, MW_BUNDLE_DIR}, env,
                           row.timelinePasses ? kTestingHostPath : kHostPath));
  if (row.whilePlaying) {
    ASSERT_TRUE(waitUntil([&] { return !readFrameLog(r.frameLog).empty() || !r.host.running(); }, 30s));
    row.whilePlaying(r);
  }
  ASSERT_EQ(r.host.finish(std::chrono::milliseconds(static_cast<long>(seconds * 1000)) + 60s), 0) << r.host.errors();
  std::string errors = r.host.errors();
  auto logged = readFrameLog(r.frameLog);
  const std::string& fallback = kUnplayable;

  if (row.outcome == Outcome::FallsBack) {
    EXPECT_NE(errors.find(fallback + row.failure + ") \u2014 falling back to the bundled sample"), std::string::npos)
        << errors;
    EXPECT_FALSE(logged.empty()) << "the bundled sample did not play\n" << errors;
    return;
  }
  EXPECT_EQ(errors.find(fallback), std::string::npos) << errors;
  ASSERT_FALSE(logged.empty()) << "no frame presented\n" << errors;
  std::ostringstream trace;
  for (const auto& f : logged) trace << f.position << " ";
  if (row.outcome == Outcome::OnePicture) {
    // One pass at most, then the last frame stays: no frame is presented again.
    EXPECT_LE(logged.size(), frames.size()) << trace.str();
    for (size_t i = 1; i < logged.size(); ++i) EXPECT_GT(logged[i].position, logged[i - 1].position) << trace.str();
    return;
  }
  std::string findings = playbackFindings(frames, logged);
  EXPECT_TRUE(findings.empty()) << findings << "positions shown: " << trace.str();
}

std::string rowName(const ::testing::TestParamInfo<CorpusRow>& info) {
  std::string name = info.param.kind;
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}
INSTANTIATE_TEST_SUITE_P(Corpus, ClipCorpus, ::testing::ValuesIn(kCorpus), rowName);
INSTANTIATE_TEST_SUITE_P(GroupsOfTwoPasses, ClipCorpus, ::testing::ValuesIn(kGroupedCorpus), rowName);

}  // namespace
}  // namespace mw::test
