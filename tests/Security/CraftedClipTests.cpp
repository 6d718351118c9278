// Clips that declare more than their bytes hold (tests/fuzz/make-crafted-clips): a sample table
// that is a hole in a sparse file, samples and fragment entries without a byte behind them, edits
// that repeat the whole track, FLV key frame arrays of a quarter billion entries. The probe refuses
// each before a demuxer sizes anything from it, and its process grows by far less than the bound
// meanwhile; a host given one falls back to its sample and peaks within 64 MB of what it uses
// playing a plain clip. Plain clips of every container the probe accepts still pass, and so do
// the inputs the clip fuzz target found (tests/fuzz/regressions/clip).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "../Host/HostProcess.hpp"
#include "AVFoundation/ClipProbe.hpp"
#include "ChildProcess.hpp"
#include "TestSupport.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

constexpr long kBoundKb = 64 * 1024;
const char* const kRefusal = "the file declares more data than it holds";
const char* const kRole = "crafted-clip-probe";
const char* const kClipVariable = "MW_TEST_CRAFTED_CLIP";
const char* const kPlainVariable = "MW_TEST_PLAIN_CLIP";
const char* const kRefusedVariable = "MW_TEST_CLIP_REFUSED";

const char* const kCrafted[] = {"sparse-stsz.mp4", "constant-stsz.mp4", "fragment-trun.mp4", "edit-list.mp4",
                                "flv-keyframes.flv"};

long statusKb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + (pid ? std::to_string(pid) : std::string("self")) + "/status");
  std::string word;
  while (in >> word)
    if (word == key) {
      long kb = -1;
      in >> kb;
      return kb;
    }
  return -1;
}

bool ffmpeg(const std::string& out, const std::string& extra, const std::string& audio = "") {
  std::string input = "-f lavfi -i testsrc2=size=320x180:rate=30:duration=1";
  if (!audio.empty()) input += " -f lavfi -i sine=duration=1";
  return run("ffmpeg -nostdin -loglevel error -y " + input + " -pix_fmt yuv420p " + extra + " " + audio + " '" +
             out + "'") == 0;
}

// One set of clips for the suite: the plain ones the crafted ones are made from, and the crafted.
class CraftedClips : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    const std::string h264 = "-c:v libx264 -preset veryfast";
    plain_ = dir_->path() + "/plain.mp4";
    const std::string fragmented = dir_->path() + "/fragmented.mp4", flv = dir_->path() + "/plain.flv";
    made_ = ffmpeg(plain_, h264) && ffmpeg(fragmented, h264 + " -movflags frag_keyframe+empty_moov") &&
            ffmpeg(flv, h264 + " -flvflags add_keyframe_index") &&
            run("'" MW_SOURCE_DIR "/tests/fuzz/make-crafted-clips' '" + plain_ + "' '" + fragmented + "' '" + flv +
                "' '" + dir_->path() + "/crafted'") == 0 &&
            // A real clip of 700 kB whose video lasts two frames at 1000 frames a second.
            run("ffmpeg -nostdin -loglevel error -y -f lavfi -i 'nullsrc=s=640x360:r=1000,geq=random(1)*255:128:128' "
                "-frames:v 2 -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p '" + dir_->path() +
                "/two-milliseconds.mp4'") == 0;
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override {
    if (!childRole().empty()) GTEST_SKIP() << "a parent test's child";
    ASSERT_TRUE(made_) << "ffmpeg or make-crafted-clips failed";
  }
  static std::string crafted(const std::string& name) { return dir_->path() + "/crafted/" + name; }

  static inline std::unique_ptr<TempDir> dir_;
  static inline std::string plain_;
  static inline bool made_ = false;
};

TEST_F(CraftedClips, AreSmallOnDiskAndDeclareFarMore) {
  for (const char* name : kCrafted) {
    struct stat st {};
    ASSERT_EQ(::stat(crafted(name).c_str(), &st), 0) << name;
    EXPECT_LE(st.st_blocks * 512, 1 << 20) << name;
  }
  struct stat sparse {};
  ASSERT_EQ(::stat(crafted("sparse-stsz.mp4").c_str(), &sparse), 0);
  EXPECT_GT(sparse.st_size, 200 << 20);
}

// Each probe runs in a child of its own, so that its peak memory is its own.
ChildResult probeInChild(const std::string& clip, const std::string& plain, bool refused) {
  return runSelfAsChild("CraftedClipProbeChild.*", {{kChildRoleVariable, kRole},
                                                     {kClipVariable, clip},
                                                     {kPlainVariable, plain},
                                                     {kRefusedVariable, refused ? "1" : "0"},
                                                     {"QT_QPA_PLATFORM", "offscreen"}});
}

TEST_F(CraftedClips, TheProbeRefusesEachWithoutGrowing) {
  for (const char* name : kCrafted) {
    auto result = probeInChild(crafted(name), plain_, true);
    EXPECT_TRUE(result.passed()) << name << ": child exited with " << result.status << ":\n" << result.output;
  }
}

// The inputs of the clip fuzz target's findings: each probes without a crash and within the
// bound. (A key frame array of an FLV that follows a damaged tag, which the demuxer finds by
// searching on, cleared 2 GB.)
TEST_F(CraftedClips, FuzzFindingsStayFixed) {
  const std::string folder = MW_SOURCE_DIR "/tests/fuzz/regressions/clip";
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    ++count;
    auto result = probeInChild(entry.path().string(), plain_, false);
    EXPECT_TRUE(result.passed()) << entry.path() << ": child exited with " << result.status << ":\n" << result.output;
  }
  EXPECT_GT(count, 0u);
}

// The clip fuzz target's findings of a chunk offset table cut short by its parent box: the
// demuxer read the table's count from the bytes past the cut and took up to 1.19 GB of address
// space for it before it failed.
TEST_F(CraftedClips, TablesCutShortByTheirBoxAreRefusedBeforeADemuxerSizesThem) {
  const std::string folder = MW_SOURCE_DIR "/tests/fuzz/regressions/clip";
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("stco-cut-by-its-parent-", 0) != 0) continue;
    ++count;
    auto result = probeInChild(entry.path().string(), plain_, true);
    EXPECT_TRUE(result.passed()) << entry.path() << ": child exited with " << result.status << ":\n" << result.output;
  }
  EXPECT_EQ(count, 6u);
}

TEST(CraftedClipProbeChild, RefusesTheClipWithinTheBound) {
  if (childRole() != kRole) GTEST_SKIP() << "runs only in the child process of a CraftedClips test";
  // The plain clip first, so that what the demuxers set up once is not counted.
  auto plain = ClipProbe::probe(std::getenv(kPlainVariable));
  ASSERT_TRUE(plain.playable) << plain.error;
  ::close(plain.fd);
  const long before = statusKb(0, "VmHWM:"), addressesBefore = statusKb(0, "VmPeak:");
  auto result = ClipProbe::probe(std::getenv(kClipVariable));
  const long grown = statusKb(0, "VmHWM:") - before;
  if (result.fd >= 0) ::close(result.fd);
  EXPECT_LT(grown, kBoundKb) << "kB";
  if (std::string(std::getenv(kRefusedVariable)) != "1") return;
  EXPECT_FALSE(result.playable);
  EXPECT_EQ(result.error, kRefusal);
  // A refusal before any demuxer runs costs nothing like the bound, in memory touched or in
  // address space (a table sized from a count read past the end of its box is mostly untouched).
  EXPECT_LT(grown, 8 * 1024) << "kB";
  EXPECT_LT(statusKb(0, "VmPeak:") - addressesBefore, kBoundKb) << "kB of address space";
}

// A clip with audio in every container the probe takes, including fixed-size sound samples, which
// the sample budget counts by their chunks.
TEST_F(CraftedClips, PlainClipsOfEveryContainerStillPass) {
  const std::string h264 = "-c:v libx264 -preset veryfast";
  struct Case {
    const char* name;
    std::string video, audio;
  } cases[] = {
      {"aac.mov", h264, "-c:a aac"},
      {"pcm.mov", h264, "-c:a pcm_s16le"},
      {"ima4.mov", h264, "-c:a adpcm_ima_qt"},
      {"faststart.mp4", h264 + " -movflags +faststart", "-c:a aac"},
      {"fragmented.mp4", h264 + " -movflags frag_keyframe+empty_moov+default_base_moof", "-c:a aac"},
      {"clip.m4v", h264, ""},
      {"clip.mkv", h264, "-c:a aac"},
      {"clip.webm", "-c:v libvpx", "-c:a libvorbis"},
      {"clip.avi", "-c:v mpeg4", "-c:a mp3"},
      {"clip.ogv", "-c:v libtheora", "-c:a libvorbis"},
      {"clip.wmv", "-c:v wmv2", "-c:a wmav2"},
      {"clip.mpg", "-c:v mpeg2video", "-c:a mp2"},
      {"clip.ts", h264, "-c:a aac"},
      // An FLV's streams appear only while it is read: reading its stream information a second
      // time, for the duration, crashed the probe.
      {"clip.flv", h264 + " -flvflags add_keyframe_index", "-c:a aac"},
  };
  for (const auto& c : cases) {
    std::string path = dir_->path() + "/" + c.name;
    ASSERT_TRUE(ffmpeg(path, c.video, c.audio)) << c.name;
    auto result = ClipProbe::probe(path);
    EXPECT_TRUE(result.playable) << c.name << ": " << result.error;
    EXPECT_NEAR(result.videoDuration, 1.0, 0.1) << c.name;
    if (result.fd >= 0) ::close(result.fd);
  }
}

size_t linesIn(const std::string& path) {
  std::ifstream in(path);
  size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// Waits until the frame log holds `count` lines, or the host ended, or the timeout passed.
bool waitForFrames(HostProcess& host, const std::string& log, size_t count, std::chrono::seconds timeout = 60s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline && host.running()) {
    if (linesIn(log) >= count) return true;
    host.process().waitForReadyRead(50);
  }
  return linesIn(log) >= count;
}

// The host's peak resident memory once the clip `path` has settled (played, or been refused and
// the sample played in its place) and half a second more has played; -1 when it never settled.
long hostPeakKb(const std::string& path, bool expectRefusal, std::string* errors) {
  HostHome home;
  home.dir().write("config/saverhost/com.mirawall.MirawallSaver.ini", "[General]\nCustomClipPath=" + path + "\n");
  const std::string log = home.path("frames.log");
  HostProcess host;
  if (!host.start({"--window", "320x180", "--stop-after", "60", "--frame-log", log, MW_BUNDLE_DIR},
                  home.environment()))
    return -1;
  const std::string refused = std::string("clip unplayable (") + kRefusal + ")";
  bool settled = expectRefusal ? host.waitForError(refused) && waitForFrames(host, log, 1) : waitForFrames(host, log, 1);
  long peak = -1;
  if (settled && waitForFrames(host, log, linesIn(log) + 15)) peak = statusKb(static_cast<pid_t>(host.pid()), "VmHWM:");
  host.process().terminate();
  host.finish(10s);
  *errors = host.errors();
  return peak;
}

TEST_F(CraftedClips, TheHostFallsBackWithinTheBoundOfNormalPlaying) {
  std::string errors;
  const long normal = hostPeakKb(plain_, false, &errors);
  ASSERT_GT(normal, 0) << errors;
  for (const char* name : kCrafted) {
    const long peak = hostPeakKb(crafted(name), true, &errors);
    ASSERT_GT(peak, 0) << name << " was not refused:\n" << errors;
    EXPECT_LE(peak, normal + kBoundKb) << name << ": peak " << peak << " kB against " << normal << " kB playing";
  }
}

// A second of its looping timeline is five hundred passes through the file; the player reads
// ahead no more than a bounded number of bytes of them.
TEST_F(CraftedClips, AClipOfTwoMillisecondsPlaysWithinTheBound) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's quarantine holds every freed read-ahead buffer for a while, so the peak it
  // shows is its own, not the player's; the plain build judges the bound.
  GTEST_SKIP() << "peak memory is the address sanitizer's quarantine in this build";
#endif
  std::string errors;
  const long normal = hostPeakKb(plain_, false, &errors);
  ASSERT_GT(normal, 0) << errors;
  const long peak = hostPeakKb(dir_->path() + "/two-milliseconds.mp4", false, &errors);
  ASSERT_GT(peak, 0) << errors;
  EXPECT_LE(peak, normal + kBoundKb) << "peak " << peak << " kB against " << normal << " kB playing";
}

}  // namespace
}  // namespace mw::test
