// Clips that hold what they declare, yet would cost the player far more than any real clip
// (tests/fuzz/make-costly-clips): a thousand tracks, pictures of 16000x16000 or 8192x8192 (also
// behind a container that says 320x180), four million Matroska cue points, an attachment of
// 100 MB, an AVI index of four million chunks, a Matroska DocType mpv's own reader does not take.
// The probe refuses each with its reason, within the bound; real clips at the bounds (100
// streams, 8K UHD) still play; mpv's decoder refuses an oversized picture that reaches it by any
// other way; and a core goes at once even while mpv opens a timeline that takes many seconds.
#include <gtest/gtest.h>
#include <mpv/client.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "../Host/HostProcess.hpp"
#include "AVFoundation/ClipProbe.hpp"
#include "AVFoundation/MpvCore.hpp"
#include "ChildProcess.hpp"
#include "TestSupport.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

constexpr long kBoundKb = 64 * 1024;
const char* const kRole = "costly-clip-child";
const char* const kClipVariable = "MW_TEST_COSTLY_CLIP";
const char* const kErrorVariable = "MW_TEST_COSTLY_ERROR";
const char* const kPlainVariable = "MW_TEST_COSTLY_PLAIN";

long peakKb() {
  std::ifstream in("/proc/self/status");
  std::string word;
  while (in >> word)
    if (word == "VmHWM:") {
      long kb = -1;
      in >> kb;
      return kb;
    }
  return -1;
}

class CostlyClips : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!childRole().empty()) return;
    dir_ = std::make_unique<TempDir>();
    made_ = makeClip(dir_->path() + "/plain.mp4");
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override {
    if (!childRole().empty()) GTEST_SKIP() << "a parent test's child";
    ASSERT_TRUE(made_) << "ffmpeg failed";
  }
  // Makes the named clips (some take seconds) that are not made yet; false when that failed.
  static bool make(const std::vector<std::string>& names) {
    std::string command = "'" MW_SOURCE_DIR "/tests/fuzz/make-costly-clips' '" + dir_->path() + "'";
    bool any = false;
    for (const auto& name : names)
      if (!std::filesystem::exists(clip(name))) {
        command += " '" + name + "'";
        any = true;
      }
    return !any || run(command) == 0;
  }
  static std::string clip(const std::string& name) { return dir_->path() + "/" + name; }
  static ChildResult inChild(const std::string& filter, const std::string& path, const std::string& error = "") {
    return runSelfAsChild(filter, {{kChildRoleVariable, kRole},
                                   {kClipVariable, path},
                                   {kErrorVariable, error},
                                   {kPlainVariable, clip("plain.mp4")},
                                   {"QT_QPA_PLATFORM", "offscreen"}});
  }

  static inline std::unique_ptr<TempDir> dir_;
  static inline bool made_ = false;
};

TEST_F(CostlyClips, TheProbeRefusesEachWithItsReasonWithinTheBound) {
  const struct {
    const char* name;
    const char* error;
  } cases[] = {
      {"many-tracks.mov", "the file holds too many tracks"},
      {"many-tracks.mkv", "the file holds too many tracks"},
      {"png-16000.mov", "the picture is too large"},
      {"png-16000-small.mov", "the picture is too large"},
      {"h264-8192.mp4", "the picture is too large"},
      {"mkv-cues.mkv", "the file's index is too large"},
      {"mkv-attachment.mkv", "the file's attachments are too large"},
      {"mkv-doctype.mkv", "not a plain media file"},
      {"avi-idx1.avi", "the file declares more data than it holds"},
      {"tracks-at-the-bound.mov", ""},
      {"uhd-8k.mp4", ""},
  };
  std::vector<std::string> names;
  for (const auto& c : cases) names.push_back(c.name);
  ASSERT_TRUE(make(names)) << "make-costly-clips failed";
  for (const auto& c : cases) {
    auto result = inChild("CostlyClipChild.ProbesWithinTheBound", clip(c.name), c.error);
    EXPECT_TRUE(result.passed()) << c.name << ": child exited with " << result.status << ":\n" << result.output;
  }
}

TEST(CostlyClipChild, ProbesWithinTheBound) {
  if (childRole() != kRole) GTEST_SKIP() << "runs only in the child process of a CostlyClips test";
  // A plain clip first, so that what the demuxers set up once is not counted.
  auto plain = ClipProbe::probe(std::getenv(kPlainVariable));
  ASSERT_TRUE(plain.playable) << plain.error;
  ::close(plain.fd);
  const long before = peakKb();
  auto result = ClipProbe::probe(std::getenv(kClipVariable));
  EXPECT_LT(peakKb() - before, kBoundKb) << "kB";
  const std::string expected = std::getenv(kErrorVariable);
  EXPECT_EQ(result.playable, expected.empty()) << result.error;
  EXPECT_EQ(result.error, expected);
  if (result.fd >= 0) ::close(result.fd);
}

size_t linesIn(const std::string& path) {
  std::ifstream in(path);
  size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// The host with the clip picked, until `frames` frames are logged (or it ends); then stopped.
struct HostRun {
  bool framesShown = false;
  int status = -1;
  std::string errors;
};
HostRun playInHost(const std::string& path, size_t frames) {
  HostHome home;
  home.dir().write("config/saverhost/com.mirawall.MirawallSaver.ini", "[General]\nCustomClipPath=" + path + "\n");
  const std::string log = home.path("frames.log");
  HostProcess host;
  HostRun run;
  if (!host.start({"--window", "320x180", "--stop-after", "60", "--frame-log", log, MW_BUNDLE_DIR}, home.environment()))
    return run;
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline && host.running() && linesIn(log) < frames)
    host.process().waitForReadyRead(50);
  run.framesShown = linesIn(log) >= frames;
  host.process().terminate();
  host.finish(20s);
  run.status = host.process().exitCode();
  run.errors = host.errors();
  return run;
}

// The decoder's bound lets 8K UHD through: the host plays it (not the sample in its place).
TEST_F(CostlyClips, TheHostPlaysAnEightKClip) {
  ASSERT_TRUE(make({"uhd-8k.mp4"})) << "make-costly-clips failed";
  auto run = playInHost(clip("uhd-8k.mp4"), 4);
  EXPECT_TRUE(run.framesShown) << run.errors;
  EXPECT_EQ(run.errors.find("unplayable"), std::string::npos) << run.errors;
  EXPECT_EQ(run.status, 0) << run.errors;
}

// A clip of a thousand tracks showed no frame and held the host for 22 s after SIGTERM.
TEST_F(CostlyClips, TheHostRefusesAThousandTracksPlaysTheSampleAndEndsOnSigterm) {
  ASSERT_TRUE(make({"many-tracks.mov"})) << "make-costly-clips failed";
  auto run = playInHost(clip("many-tracks.mov"), 4);
  EXPECT_TRUE(run.framesShown) << run.errors;
  EXPECT_NE(run.errors.find("clip unplayable (the file holds too many tracks)"), std::string::npos) << run.errors;
  EXPECT_EQ(run.status, 0) << run.errors;
}

// However a picture of 16000x16000 reached mpv (the probe is bypassed here), its decoder refuses
// to make it: the clip ends without a frame, and the process grows by far less than a frame.
TEST_F(CostlyClips, MpvsDecoderRefusesAPictureOverTheBound) {
  ASSERT_TRUE(make({"png-16000-small.mov"})) << "make-costly-clips failed";
  auto result = inChild("CostlyClipChild.DecodesWithinTheBound", clip("png-16000-small.mov"));
  EXPECT_TRUE(result.passed()) << "child exited with " << result.status << ":\n" << result.output;
}

// A client of the core's own, whose events are the test's (the core's thread takes its own).
struct Client {
  explicit Client(mpv_handle* core) : handle(mpv_create_client(core, "test")) {}
  ~Client() {
    if (handle) mpv_destroy(handle);
  }
  // Waits for the event (or a log message that holds `text`); false when the timeout passed first.
  bool waitFor(mpv_event_id id, std::chrono::seconds timeout, const std::string& text = "") {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      mpv_event* event = mpv_wait_event(handle, 0.5);
      if (event->event_id == id &&
          (id != MPV_EVENT_LOG_MESSAGE || std::string(static_cast<mpv_event_log_message*>(event->data)->text).find(text) != std::string::npos))
        return true;
      if (event->event_id == MPV_EVENT_SHUTDOWN) return false;
    }
    return false;
  }
  mpv_handle* handle;
};

TEST(CostlyClipChild, DecodesWithinTheBound) {
  if (childRole() != kRole) GTEST_SKIP() << "runs only in the child process of a CostlyClips test";
  auto core = MpvCore::create({});
  ASSERT_TRUE(core);
  Client client(core->handle());
  ASSERT_TRUE(client.handle);
  const long before = peakKb();
  const std::string path = std::getenv(kClipVariable);
  const char* cmd[] = {"loadfile", path.c_str(), nullptr};
  ASSERT_GE(mpv_command(client.handle, cmd), 0);
  ASSERT_TRUE(client.waitFor(MPV_EVENT_END_FILE, 60s));
  EXPECT_LT(peakKb() - before, kBoundKb) << "kB";
}

// The looping timeline of a thousand-track file, as the player made it before the probe refused
// such files: mpv's opener works on it for many seconds (17 s for 200 passes here) without looking
// back, and the core used to wait for it to end. It goes at once now, and the process still ends.
TEST_F(CostlyClips, ACoreGoesWhileMpvOpensATimelineForSeconds) {
  ASSERT_TRUE(make({"many-tracks.mov"})) << "make-costly-clips failed";
  auto result = inChild("CostlyClipChild.EndsTheCoreDuringTheLoad", clip("many-tracks.mov"));
  EXPECT_TRUE(result.passed()) << "child exited with " << result.status << ":\n" << result.output;
}

TEST(CostlyClipChild, EndsTheCoreDuringTheLoad) {
  if (childRole() != kRole) GTEST_SKIP() << "runs only in the child process of a CostlyClips test";
  const std::string path = std::getenv(kClipVariable);
  const std::string entry = "%" + std::to_string(path.size()) + "%" + path + ",start=0,length=1";
  std::string timeline = "edl://!no_chapters";
  for (int i = 0; i < 150; ++i) timeline += ";" + entry;
  auto core = MpvCore::create({});
  ASSERT_TRUE(core);
  {
    Client client(core->handle());
    ASSERT_TRUE(client.handle);
    ASSERT_GE(mpv_request_log_messages(client.handle, "v"), 0);
    const char* cmd[] = {"loadfile", timeline.c_str(), "replace", "access-references=yes", nullptr};
    ASSERT_GE(mpv_command(client.handle, cmd), 0);
    // Once the opener is past the first passes, it no longer looks back until the timeline is whole.
    ASSERT_TRUE(client.waitFor(MPV_EVENT_LOG_MESSAGE, 60s, "Opening segment 3..."));
  }
  const auto start = std::chrono::steady_clock::now();
  core.reset();
  // Far less than the load takes: a core that waited for it would take ten seconds and more.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

}  // namespace
}  // namespace mw::test
