// How many threads decode a clip: one where one thread is estimated to take at most half a core
// (camera footage up to 1080p60 in H.264), the core's default for anything up to four times
// 1080p30 that one thread would not keep up with so easily or that is not fully described, more
// for heavier clips; and that the choice reaches the decoder mpv opens for the clip.
#include <gtest/gtest.h>
#include <mpv/client.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include "AVFoundation/AVPlayerItem.hpp"
#include "AVFoundation/AVPlayerLooper.hpp"
#include "AVFoundation/AVQueuePlayer.hpp"
#include "AVFoundation/ClipProbe.hpp"
#include "AVFoundation/DecoderThreadChoice.hpp"
#include "AVFoundation/MpvCore.hpp"
#include "AVFoundation/PlayerCoreAccess.hpp"
#include "TestSupport.hpp"

namespace mw {
namespace {

// Checks DecoderThreadChoice first on hand-written probe results and then on real clips. The table
// tests pass made-up sizes, frame rates, bit rates and codecs straight to countFor and
// estimatedLoad, so they need no media. The last test generates two clips, probes one, plays both
// and reads the thread option back from mpv. A count of 0 means no explicit number, which leaves
// the choice to the core's default.
ClipProbeResult facts(int w, int h, double fps, long long bitRate, bool h264 = true, const char* codec = "") {
  ClipProbeResult r;
  // The codec argument counts only when h264 is false, so a case for another codec has to pass
  // both.
  r.codecName = h264 ? "h264" : codec;
  r.playable = true;
  r.width = w;
  r.height = h;
  r.frameRate = fps;
  r.bitRate = bitRate;
  r.isH264 = h264;
  return r;
}

TEST(DecoderThreads, OneThreadWhereOneThreadDecodesWithinHalfACore) {
  struct Case {
    const char* name;
    ClipProbeResult clip;
    // By the ratios pinned in the load test below, 1080p60 at 30 Mbit/s has about 1.5 times the
    // camera density, so its load is about 0.34 * 1.5 = 0.51, just over half a core, and it gets
    // 0.
    int expected;
  } cases[] = {
      {"720p30 sample", facts(1280, 720, 30, 600'000), 1},
      {"1080p30 at 8 Mbit/s", facts(1920, 1080, 30, 8'000'000), 1},
      {"1080p at 29.97", facts(1920, 1080, 30000.0 / 1001, 6'000'000), 1},
      {"1080p30 camera footage at 10 Mbit/s", facts(1920, 1080, 30, 10'000'000), 1},
      {"1080p60 camera footage at 20 Mbit/s", facts(1920, 1080, 60, 20'000'000), 1},
      {"1080p60 at 30 Mbit/s: more bits a pixel than a camera's", facts(1920, 1080, 60, 30'000'000), 0},
      {"1080p30 at 40 Mbit/s", facts(1920, 1080, 30, 40'000'000), 0},
      {"4K at 24", facts(3840, 2160, 24, 6'000'000), 0},
      {"2160p30 HEVC at 20 Mbit/s", facts(3840, 2160, 30, 20'000'000, false, "hevc"), 0},
      {"1080p30 HEVC at 5 Mbit/s", facts(1920, 1080, 30, 5'000'000, false, "hevc"), 1},
      {"720p30 of a codec not measured: counted twice", facts(1280, 720, 30, 600'000, false, "vp9"), 1},
      {"1080p60 of a codec not measured", facts(1920, 1080, 60, 6'000'000, false, "av1"), 0},
      {"no frame rate", facts(1280, 720, 0, 600'000), 0},
      {"no bit rate", facts(1280, 720, 30, 0), 0},
      {"no size", facts(0, 0, 30, 600'000), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(DecoderThreadChoice::countFor(c.clip), c.expected) << c.name;
}

TEST(DecoderThreads, HeavyClipsGetAThreadPerLoadOf1080p30) {
  const int cores = DecoderThreadChoice::usableCores();
  // Works out the count from the cores of the machine running the test, so the table holds
  // anywhere. With 8 usable cores the loads 4, 8, 16 and 32 give 0, 8, 8 and 8; with 4 cores or
  // fewer every case gives 0.
  auto expected = [&](int load) {
    int n = std::min({load, cores, 16});
    return n > 4 ? n : 0;
  };
  struct Case {
    const char* name;
    ClipProbeResult clip;
    // Pixel rate as a multiple of 1080p30: 2160p has four times the pixels, and 60 frames a second
    // doubles that to 8.
    int load;
  } cases[] = {
      {"2160p30 HEVC", facts(3840, 2160, 30, 40'000'000, false, "hevc"), 4},
      {"2160p60 HEVC", facts(3840, 2160, 60, 40'000'000, false, "hevc"), 8},
      {"2160p60 H.264, no bit rate", facts(3840, 2160, 60, 0), 8},
      {"4320p30", facts(7680, 4320, 30, 80'000'000, false, "hevc"), 16},
      {"4320p60", facts(7680, 4320, 60, 80'000'000, false, "hevc"), 32},
  };
  for (const auto& c : cases) EXPECT_EQ(DecoderThreadChoice::countFor(c.clip), expected(c.load)) << c.name;
}

TEST(DecoderThreads, LoadFollowsPixelRateBitDensityAndCodec) {
  struct Case {
    const char* name;
    ClipProbeResult clip;
    // Share of one core. The camera's density is 9,953,280 / (1920 * 1080 * 30) = 0.16 bits a
    // pixel; fewer bits do not lower the load, twice as many double it, and -1 means it cannot be
    // estimated.
    double load;
  } cases[] = {
      {"1080p30 H.264 at a camera's density", facts(1920, 1080, 30, 9'953'280), 0.17},
      {"1080p30 H.264 below it", facts(1920, 1080, 30, 2'000'000), 0.17},
      {"1080p60 H.264", facts(1920, 1080, 60, 19'906'560), 0.34},
      {"1080p30 H.264 at twice the density", facts(1920, 1080, 30, 19'906'560), 0.34},
      {"1080p30 of a codec not measured", facts(1920, 1080, 30, 2'000'000, false, "vp9"), 0.34},
      {"no bit rate", facts(1920, 1080, 30, 0), -1},
      {"no frame rate", facts(1920, 1080, 0, 2'000'000), -1},
  };
  for (const auto& c : cases) EXPECT_NEAR(DecoderThreadChoice::estimatedLoad(c.clip), c.load, 1e-6) << c.name;
}

// The option as mpv holds it while the clip plays.
std::string decoderThreadsWhilePlaying(const std::string& clip) {
  auto player = AVQueuePlayer::init();
  player->setMuted(true);
  auto item = AVPlayerItem::initWithURL(URL::fileURLWithPath(clip));
  auto looper = AVPlayerLooper::playerLooperWithPlayer(player, item);
  // The option is read only once the item is ready, and a timeout returns text that matches no
  // expected count.
  if (!test::waitUntil([&] { return item->status() == AVPlayerItemStatus::ReadyToPlay; })) return "not ready";
  char* value = mpv_get_property_string(PlayerCoreAccess::core(*player)->handle(), "vd-lavc-threads");
  // mpv returns null when the property cannot be read; the text is copied before mpv's buffer is
  // freed.
  std::string out = value ? value : "none";
  mpv_free(value);
  return out;
}

TEST(DecoderThreads, TheProbedClipGetsItsCountFromMpv) {
  test::TempDir dir;
  const std::string small = dir.path() + "/small.mp4", fast = dir.path() + "/fast.mp4";
  ASSERT_TRUE(test::makeClip(small, {.width = 320, .height = 180, .seconds = 1, .fps = 30}));
  // 1440p60: 3.6 times the pixels of 1080p30, more than one thread is given.
  ASSERT_TRUE(test::makeClip(fast, {.width = 2560, .height = 1440, .seconds = 0.5, .fps = 60}));

  // The result carries an open file descriptor, which the caller has to close.
  ClipProbeResult probed = ClipProbe::probe(small);
  ASSERT_TRUE(probed.playable) << probed.error;
  ::close(probed.fd);
  EXPECT_TRUE(probed.isH264);
  EXPECT_EQ(probed.width, 320);
  EXPECT_EQ(probed.height, 180);
  EXPECT_DOUBLE_EQ(probed.frameRate, 30);
  EXPECT_GT(probed.bitRate, 0);

  EXPECT_EQ(decoderThreadsWhilePlaying(small), "1");
  // At under four times 1080p30 the choice is 0, and the core's default shows up here as four
  // threads, or fewer on a machine with fewer cores.
  EXPECT_EQ(decoderThreadsWhilePlaying(fast), std::to_string(std::min(4, DecoderThreadChoice::usableCores())));
}

}  // namespace
}  // namespace mw
