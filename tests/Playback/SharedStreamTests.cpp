// Which players share one decode: players shown in software that loop the same file (by any of
// its names) with the same settings and scaling play on one core; another file (a copy too),
// other settings or scaling, or a player shown through OpenGL get a core of their own. One
// player's change, pause or end takes nothing from the others, and the last one frees the core.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "AVFoundation/AVPlayerItem.hpp"
#include "AVFoundation/AVPlayerLooper.hpp"
#include "AVFoundation/AVQueuePlayer.hpp"
#include "AVFoundation/MpvCore.hpp"
#include "AVFoundation/PlayerCoreAccess.hpp"
#include "TestSupport.hpp"

namespace mw {
namespace {

using namespace std::chrono_literals;

// A player as a software layer's would be set up, looping its clip and playing.
struct Looping {
  std::shared_ptr<AVQueuePlayer> player;
  std::shared_ptr<AVPlayerItem> item;
  std::shared_ptr<AVPlayerLooper> looper;

  bool ready() const { return item->status() == AVPlayerItemStatus::ReadyToPlay; }
  void drop() {
    looper.reset();
    player.reset();
  }
};

Looping loop(const std::string& path, const std::function<void(AVQueuePlayer&)>& configure = {}) {
  Looping l;
  l.player = AVQueuePlayer::init();
  // Set up as the saver sets up its player.
  l.player->setMuted(true);
  l.player->setAutomaticallyWaitsToMinimizeStalling(false);
  l.player->setPreventsDisplaySleepDuringVideoPlayback(false);
  l.player->setVideoScaling(true, 0);
  l.player->setSharesDecoding(true);
  if (configure) configure(*l.player);
  l.item = AVPlayerItem::initWithURL(URL::fileURLWithPath(path));
  l.looper = AVPlayerLooper::playerLooperWithPlayer(l.player, l.item);
  l.player->play();
  return l;
}

// The timeline moves on while the player plays.
bool movesOn(AVQueuePlayer& player) {
  const double from = test::timelinePosition(player);
  return test::waitUntil([&] { return test::timelinePosition(player) > from + 0.2; }, 30s);
}

class SharedStream : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::makeClip(clip_));
    ASSERT_TRUE(test::makeClip(other_, {.source = "smptebars"}));
    std::filesystem::copy_file(clip_, copy_);
    std::filesystem::create_symlink(clip_, link_);
  }
  test::TempDir dir_;
  std::string clip_ = dir_.path() + "/clip.mp4", other_ = dir_.path() + "/other.mp4";
  std::string copy_ = dir_.path() + "/copy.mp4", link_ = dir_.path() + "/link.mp4";
};

TEST_F(SharedStream, PlayersShareACoreOnlyWhenTheyShowTheSameClipAlike) {
  struct Case {
    const char* name;
    std::string path;
    std::function<void(AVQueuePlayer&)> configure;
    bool shares;
  };
  const Case cases[] = {
      {"the same file", clip_, {}, true},
      {"the same file by a link", link_, {}, true},
      {"another file", other_, {}, false},
      {"a copy of the file", copy_, {}, false},
      {"not muted", clip_, [](AVQueuePlayer& p) { p.setMuted(false); }, false},
      {"waiting to fill its cache", clip_, [](AVQueuePlayer& p) { p.setAutomaticallyWaitsToMinimizeStalling(true); },
       false},
      {"keeping the display awake", clip_, [](AVQueuePlayer& p) { p.setPreventsDisplaySleepDuringVideoPlayback(true); },
       false},
      {"filling its layer", clip_, [](AVQueuePlayer& p) { p.setVideoScaling(true, 1.0); }, false},
      {"stretched to its layer", clip_, [](AVQueuePlayer& p) { p.setVideoScaling(false, 0); }, false},
      {"shown through OpenGL", clip_, [](AVQueuePlayer& p) { p.setSharesDecoding(false); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = loop(clip_);
    ASSERT_TRUE(test::waitUntil([&] { return first.ready(); }, 30s));
    // The second comes once the first plays: its item takes the status the stream already has.
    auto second = loop(c.path, c.configure);
    ASSERT_TRUE(test::waitUntil([&] { return second.ready(); }, 30s));
    EXPECT_EQ(PlayerCoreAccess::sharedCore(*first.player) == PlayerCoreAccess::sharedCore(*second.player), c.shares);
    EXPECT_TRUE(movesOn(*second.player));
  }
}

TEST_F(SharedStream, OnePlayerChangedPausedOrGoneLeavesTheOthersPlaying) {
  auto a = loop(clip_), b = loop(clip_), c = loop(clip_);
  for (auto* l : {&a, &b, &c}) ASSERT_TRUE(test::waitUntil([&] { return l->ready(); }, 30s));
  std::weak_ptr<MpvCore> shared = PlayerCoreAccess::sharedCore(*a.player);
  ASSERT_EQ(PlayerCoreAccess::sharedCore(*b.player), shared.lock());
  ASSERT_EQ(PlayerCoreAccess::sharedCore(*c.player), shared.lock());

  // A change of settings moves that player to a core of its own, and its item plays on there.
  c.player->setPreventsDisplaySleepDuringVideoPlayback(true);
  EXPECT_NE(PlayerCoreAccess::sharedCore(*c.player), shared.lock());
  EXPECT_TRUE(c.ready());
  EXPECT_TRUE(movesOn(*c.player));
  EXPECT_EQ(PlayerCoreAccess::sharedCore(*a.player), shared.lock());

  // A paused player does not hold the others.
  b.player->pause();
  EXPECT_TRUE(movesOn(*a.player));
  a.player->pause();
  const double held = test::timelinePosition(*a.player);
  EXPECT_TRUE(test::nothingWithin(300ms, "the core playing with all its players paused",
                                  [&] { return test::timelinePosition(*a.player) > held + 0.1; }));

  // The first player goes; the core is the other's, and plays when it does.
  a.drop();
  ASSERT_FALSE(shared.expired());
  b.player->play();
  EXPECT_TRUE(movesOn(*b.player));
  EXPECT_TRUE(b.ready());
  b.drop();
  EXPECT_TRUE(shared.expired());
}

TEST_F(SharedStream, AClipThatFailsFailsEveryPlayerOfIt) {
  const std::string broken = dir_.write("broken.mp4", "not a movie at all");
  auto a = loop(broken), b = loop(broken);
  for (auto* l : {&a, &b}) {
    ASSERT_TRUE(test::waitUntil([&] { return l->item->status() == AVPlayerItemStatus::Failed; }, 30s));
    ASSERT_TRUE(l->item->error());
    EXPECT_EQ(l->item->error()->localizedDescription(), a.item->error()->localizedDescription());
  }
  // A failed stream takes nobody in: a later player of the file tries it anew, and fails alike.
  auto c = loop(broken);
  EXPECT_NE(PlayerCoreAccess::sharedCore(*c.player), PlayerCoreAccess::sharedCore(*a.player));
  EXPECT_TRUE(test::waitUntil([&] { return c.item->status() == AVPlayerItemStatus::Failed; }, 30s));
}

}  // namespace
}  // namespace mw
