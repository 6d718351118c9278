// Frames decoded ahead of the picture for a looping clip: how many, in how much memory, for which
// clips; that mpv's decoder gets that queue for the clip it loads; and that across the seams of the
// looping timeline every frame of every pass is still shown once, in order.
#include <gtest/gtest.h>
#include <mpv/client.h>
#include <unistd.h>

#include <QGuiApplication>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "AVFoundation/AVPlayerItem.hpp"
#include "AVFoundation/AVPlayerLayer.hpp"
#include "AVFoundation/AVPlayerLooper.hpp"
#include "AVFoundation/AVQueuePlayer.hpp"
#include "AVFoundation/ClipProbe.hpp"
#include "AVFoundation/DecodeAhead.hpp"
#include "AVFoundation/MpvCore.hpp"
#include "AVFoundation/PlayerCoreAccess.hpp"
#include "ScreenSaver/ScreenSaverViewWindow.hpp"
#include "TestSupport.hpp"

namespace mw {
namespace {

using namespace std::chrono_literals;

// A probe result filled in by hand, so the table below needs no clip on disk; fields not set here
// keep their defaults.
ClipProbeResult sized(int w, int h, double fps) {
  ClipProbeResult r;
  r.playable = true;
  r.width = w;
  r.height = h;
  r.frameRate = fps;
  return r;
}

// The rows pin down the larger of two counts: a fifth of a second of frames, or twice the threads
// plus two. At 30 fps that is 6 against 4 on one thread, but 6 against 18 on eight. At 29.97 fps,
// 5.994 is rounded up to 6.
TEST(DecodeAhead, QueueCoversTheDecodersRestartWithinItsMemory) {
  constexpr int64_t kMiB = 1024 * 1024;
  struct Case {
    const char* name;
    ClipProbeResult clip;
    bool looping;
    int threads;
    int frames;
    // Three bytes per pixel for each queued frame, up to 512 MiB. Ten 7680x4320 frames would take
    // 995,328,000 bytes, so that row gets the bound of 536,870,912 while its frame count stays 10.
    int64_t bytes;
  } cases[] = {
      {"1080p30, one thread: a fifth of a second", sized(1920, 1080, 30), true, 1, 6, 6ll * 1920 * 1080 * 3},
      {"1080p at 29.97", sized(1920, 1080, 30000.0 / 1001), true, 1, 6, 6ll * 1920 * 1080 * 3},
      {"1080p60: as long, twice the frames", sized(1920, 1080, 60), true, 1, 12, 12ll * 1920 * 1080 * 3},
      {"1080p30 on eight threads: twice what they hold, and two", sized(1920, 1080, 30), true, 8, 18,
       18ll * 1920 * 1080 * 3},
      {"2160p30, four threads", sized(3840, 2160, 30), true, 4, 10, 10ll * 3840 * 2160 * 3},
      {"4320p15, four threads: the memory bound holds first", sized(7680, 4320, 15), true, 4, 10, 512 * kMiB},
      {"2 frames a second: never fewer than two", sized(640, 360, 2), true, 0, 2, 2ll * 640 * 360 * 3},
      {"no frame rate: counted at 60", sized(640, 360, 0), true, 1, 12, 12ll * 640 * 360 * 3},
      {"played once: no seam, no queue", sized(1920, 1080, 30), false, 4, 0, 0},
      {"no size: nothing sized on a guess", sized(0, 0, 30), true, 4, 0, 0},
  };
  for (const auto& c : cases) {
    const auto q = DecodeAhead::forClip(c.clip, c.looping, c.threads);
    EXPECT_EQ(q.frames, c.frames) << c.name;
    EXPECT_EQ(q.bytes, c.bytes) << c.name;
    if (q.frames > 0) {
      // The queue's limit in seconds must leave room for its full frame count, or time would cut
      // it short first. A rate of 0 is taken as 60 here too, since the product would otherwise be
      // 0.
      EXPECT_GE(q.seconds * (c.clip.frameRate > 0 ? c.clip.frameRate : 60), q.frames) << c.name;
    }
  }
  // An empty queue adds no option at all, rather than options with zero limits.
  EXPECT_EQ(DecodeAhead::mpvOptions({}), "");
  EXPECT_EQ(DecodeAhead::mpvOptions({6, 1000, 0.25}),
            ",vd-queue-enable=yes,vd-queue-max-samples=6,vd-queue-max-bytes=1000,vd-queue-max-secs=0.250000");
}

// Reads the value back from the running mpv. A property that can't be read gives "none", and mpv's
// string is copied before it is freed, which also accepts null.
std::string mpvOption(AVQueuePlayer& player, const char* name) {
  char* value = mpv_get_property_string(PlayerCoreAccess::core(player)->handle(), name);
  std::string out = value ? value : "none";
  mpv_free(value);
  return out;
}

// Six is a fifth of a second at 30 fps. By the table above, this holds only while the player
// counts on two decoder threads or fewer: three would ask for 8.
TEST(DecodeAhead, TheLoopingClipsDecoderGetsItsQueue) {
  test::TempDir dir;
  const std::string clip = dir.path() + "/clip.mp4";
  ASSERT_TRUE(test::makeClip(clip, {.width = 320, .height = 180, .seconds = 1, .fps = 30}));
  auto player = AVQueuePlayer::init();
  player->setMuted(true);
  auto item = AVPlayerItem::initWithURL(URL::fileURLWithPath(clip));
  auto looper = AVPlayerLooper::playerLooperWithPlayer(player, item);
  ASSERT_TRUE(test::waitUntil([&] { return item->status() == AVPlayerItemStatus::ReadyToPlay; }));
  EXPECT_EQ(mpvOption(*player, "vd-queue-enable"), "yes");
  EXPECT_EQ(mpvOption(*player, "vd-queue-max-samples"), "6");
}

TEST(DecodeAhead, EveryFrameOfEveryPassIsShownAcrossTheSeams) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
  test::TempDir dir;
  const std::string clip = dir.path() + "/short.mp4";
  // Half a second per pass, so the wraps awaited below come quickly.
  constexpr int kFrames = 15;
  ASSERT_TRUE(test::makeClip(clip, {.width = 320, .height = 180, .seconds = kFrames / 30.0, .fps = 30}));
  auto root = CALayer::layer();
  root->setFrame(NSMakeRect(0, 0, 320, 180));
  auto player = AVQueuePlayer::init();
  player->setMuted(true);
  auto video = AVPlayerLayer::init();
  video->setPlayer(player);
  video->setFrame(root->bounds());
  root->addSublayer(video);
  ScreenSaverViewWindow window(RendererChoice::chosen());
  window.resize(320, 180);
  window.setRootLayer(root);
  std::vector<double> positions;
  window.setPresentedFrameHandler([&](double p) { positions.push_back(p); });
  window.show();
  auto item = AVPlayerItem::initWithURL(URL::fileURLWithPath(clip));
  auto looper = AVPlayerLooper::playerLooperWithPlayer(player, item);
  player->play();
  // Indexes of the frames that open a new pass, found where the position falls. Positions 0.433,
  // 0.467, 0, 0.033 give index 2; an equal position is no wrap.
  auto wrapsAt = [&] {
    std::vector<size_t> at;
    for (size_t i = 1; i < positions.size(); ++i)
      if (positions[i] < positions[i - 1]) at.push_back(i);
    return at;
  };
  // Five wraps enclose four whole passes. Frames before the first wrap and after the last are not
  // judged, as those passes may be incomplete.
  constexpr size_t kWraps = 5;
  ASSERT_TRUE(test::waitUntil([&] { return wrapsAt().size() >= kWraps; }, 30s));
  window.setRootLayer(nullptr);
  // Counted anew, since more frames may have come in after the wait's last look.
  const auto wraps = wrapsAt();
  // Rounds to the nearest frame, so a position just under 14/30 is still frame 14 and not 13.
  auto frameOf = [](double position) { return static_cast<int>(std::lround(position * 30)); };
  // The passes between wraps: each frame once, in order. A busy machine may lose a frame now and
  // then, a different one each time; a seam that loses its frames loses them at every wrap.
  int cleanSeams = 0, lost = 0;
  // Wrap indexes strictly increase, so a pass holds at least one frame and front() and back() are
  // valid.
  for (size_t w = 1; w < wraps.size(); ++w) {
    std::vector<int> pass;
    for (size_t i = wraps[w - 1]; i < wraps[w]; ++i) pass.push_back(frameOf(positions[i]));
    for (size_t i = 1; i < pass.size(); ++i) EXPECT_GT(pass[i], pass[i - 1]) << "a frame shown twice in pass " << w;
    // A repeated frame could hide a missing one in this count; the order check above catches that.
    lost += kFrames - static_cast<int>(pass.size());
    cleanSeams += pass.front() == 0 && pass.back() == kFrames - 1;
  }
  const int passes = static_cast<int>(wraps.size()) - 1;
  // The two bounds work together. Over four passes, a seam losing one frame each time loses 4,
  // within the second bound, but leaves no clean pass where three are required.
  EXPECT_GE(cleanSeams, passes - 1) << "passes that began on the first frame and ended on the last";
  EXPECT_LE(lost, passes) << "frames missing over " << passes << " passes";
}

}  // namespace
}  // namespace mw
