// A looping clip plays as one timeline of the clip repeated; the timeline ends (and stalls once
// while it starts over) at most once a day for every clip of 0.1 s and longer, and its length
// follows the number of passes asked for.
#include <gtest/gtest.h>
#include <mpv/client.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "AVFoundation/AVPlayerItem.hpp"
#include "AVFoundation/AVPlayerLooper.hpp"
#include "AVFoundation/AVQueuePlayer.hpp"
#include "AVFoundation/LoopingTimeline.hpp"
#include "AVFoundation/MpvCore.hpp"
#include "AVFoundation/PlayerCoreAccess.hpp"
#include "TestSupport.hpp"
#include "Testing/PlatformTesting.hpp"

namespace mw {
namespace {

TEST(TimelineLength, PassesCoverADayWithinBounds) {
  struct Case {
    double seconds;
    int passes;
  } cases[] = {
      {10, 8640},    {30, 2880},      {4.32, 20000},   {86.4, 1000},    {600, 1000},  {1, 86400},
      {0.2, 432000}, {0.25, 345600},  {0.1, 864000},
      {1.0 / 30, 864000},  // one frame with its sound: a day of 0.1 s passes, 8 hours
      {0, 1000},
  };
  for (const auto& c : cases) EXPECT_EQ(LoopingTimeline::passesFor(c.seconds), c.passes) << c.seconds << " s";
  for (double seconds : {0.1, 0.2, 1.0 / 3, 0.5, 1.0, 2.0, 4.32, 5.0, 10.0, 29.97, 86.4, 600.0})
    EXPECT_GE(LoopingTimeline::passesFor(seconds) * seconds, 24 * 3600 - 1e-6) << seconds << " s";
}

TEST(TimelineLength, GroupsHoldThePassesInTwoShortLists) {
  struct Case {
    int passes, groups, passesPerGroup;
  } cases[] = {
      {864000, 960, 900}, {345600, 600, 576}, {86400, 300, 288}, {20000, 160, 125}, {8640, 96, 90},
      {1000, 40, 25},     {8, 4, 2},          {3, 3, 1},         {1, 1, 1},
      {10007, 100, 101},  // a prime: whole groups of about its root, a few passes more
  };
  for (const auto& c : cases) {
    const auto layout = LoopingTimeline::groupsFor(c.passes);
    EXPECT_EQ(layout.groups, c.groups) << c.passes << " passes";
    EXPECT_EQ(layout.passesPerGroup, c.passesPerGroup) << c.passes << " passes";
  }
  // Every count up to 20000, then every 997th up to a day of the shortest passes.
  for (int passes = 1; passes <= 864000; passes += passes < 20000 ? 1 : 997) {
    const auto layout = LoopingTimeline::groupsFor(passes);
    const int held = layout.groups * layout.passesPerGroup;
    ASSERT_GE(held, passes);
    ASSERT_LE(held, passes + layout.passesPerGroup);
    ASSERT_LE(layout.groups + layout.passesPerGroup, passes < 4 ? passes + 1 : 8 * std::sqrt(double(passes)) + 2) << passes;
  }
}

// The duration of the timeline mpv plays for a looping clip.
double timelineDuration(const std::string& clip) {
  auto player = AVQueuePlayer::init();
  player->setMuted(true);
  auto item = AVPlayerItem::initWithURL(URL::fileURLWithPath(clip));
  auto looper = AVPlayerLooper::playerLooperWithPlayer(player, item);
  if (!test::waitUntil([&] { return item->status() == AVPlayerItemStatus::ReadyToPlay; })) return -1;
  double duration = -1;
  test::waitUntil([&] {
    return mpv_get_property(PlayerCoreAccess::core(*player)->handle(), "duration", MPV_FORMAT_DOUBLE, &duration) >= 0 &&
           duration > 0;
  });
  return duration;
}

TEST(TimelineLength, TheLoadedTimelineHoldsThosePasses) {
  test::TempDir dir;
  struct Case {
    double seconds;
    std::optional<int> forcedPasses;
    double duration;
  } cases[] = {
      {10, std::nullopt, 8640 * 10.0},  // 96 groups of 90 passes
      {1, std::nullopt, 86400 * 1.0},   // 300 groups of 288: a day, where 20000 passes were 5.5 hours
      {10, 3, 30.0},
  };
  for (const auto& c : cases) {
    const std::string clip = dir.path() + "/clip-" + std::to_string(int(c.seconds)) + ".mp4";
    if (!std::filesystem::exists(clip)) {
      ASSERT_TRUE(test::makeClip(clip, {.width = 64, .height = 36, .seconds = c.seconds, .fps = 10}));
    }
    PlatformTesting::forceTimelinePasses(c.forcedPasses);
    EXPECT_NEAR(timelineDuration(clip), c.duration, c.forcedPasses ? 0.01 : 1.0) << c.seconds << " s clip";
    PlatformTesting::forceTimelinePasses(std::nullopt);
  }
}

}  // namespace
}  // namespace mw
