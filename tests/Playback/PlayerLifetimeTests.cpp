// Players and their cores coming and going while mpv works: the last reference dropped on the
// core's own event thread, players destroyed in the middle of a load, rapid replacement of
// items, and looping switched off.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <mutex>

#include "AVFoundation/AVPlayerItem.hpp"
#include "AVFoundation/AVPlayerLayer.hpp"
#include "AVFoundation/AVPlayerLooper.hpp"
#include "AVFoundation/AVQueuePlayer.hpp"
#include "AVFoundation/MpvCore.hpp"
#include "AVFoundation/PlayerCoreAccess.hpp"
#include "ScreenSaver/ScreenSaverViewWindow.hpp"
#include "TestSupport.hpp"

namespace mw {
namespace {

using namespace std::chrono_literals;

class PlayerLifetime : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::makeClip(clip_)); }
  test::TempDir dir_;
  std::string clip_ = dir_.path() + "/clip.mp4";
};

TEST_F(PlayerLifetime, LastReferenceDroppedOnTheEventThread) {
  auto player = AVQueuePlayer::init();
  player->setMuted(true);
  std::weak_ptr<AVQueuePlayer> weak = player;
  std::weak_ptr<MpvCore> core = PlayerCoreAccess::sharedCore(*player);
  ASSERT_FALSE(core.expired());
  auto item = AVPlayerItem::initWithURL(URL::fileURLWithPath(clip_));
  // The observer holds the player and lets it go from inside the status change, on the core's
  // event thread: that thread cannot tear down its own core.
  auto holder = std::make_shared<std::shared_ptr<AVQueuePlayer>>(player);
  std::mutex mutex;
  std::atomic<bool> released{false};
  auto token = item->observeStatus(NSKeyValueObservingOptionNew, [&, holder](AVPlayerItem&, const auto&) {
    std::lock_guard lock(mutex);
    holder->reset();
    released = true;
  });
  auto looper = AVPlayerLooper::playerLooperWithPlayer(player, item);
  looper.reset();
  player.reset();
  ASSERT_TRUE(test::waitUntil([&] { return released.load(); }));
  ASSERT_TRUE(test::waitUntil([&] { return weak.expired(); }));
  // The core outlived its player on the event thread, and goes with the block that took it to
  // the main thread.
  test::drainMainQueue();
  EXPECT_TRUE(core.expired());
  token.reset();
}

// Each player goes at a different moment of its load (at once, or after up to 45 ms, or once
// loaded): its core and every thread of it go with it, and no status comes after its observer.
TEST_F(PlayerLifetime, DestroyedWhileLoading) {
  const int threadsBefore = test::runningThreads();
  for (int i = 0; i < 11; ++i) {
    SCOPED_TRACE(i);
    auto player = AVQueuePlayer::init();
    player->setMuted(true);
    std::weak_ptr<MpvCore> core = PlayerCoreAccess::sharedCore(*player);
    auto item = AVPlayerItem::initWithURL(URL::fileURLWithPath(clip_));
    auto token = item->observeStatus(NSKeyValueObservingOptionNew, [](AVPlayerItem&, const auto&) {});
    auto looper = AVPlayerLooper::playerLooperWithPlayer(player, item);
    player->play();
    if (i == 10) {
      ASSERT_TRUE(test::waitUntil([&] { return item->status() != AVPlayerItemStatus::Unknown; }));
    } else if (i % 2) {
      test::spin(std::chrono::milliseconds(5 * i));  // a moment of the load, not a wait for anything
    }
    const auto status = item->status();
    token.reset();
    looper.reset();
    player.reset();
    // Dropped on the main thread, the core is torn down then and there.
    EXPECT_TRUE(core.expired());
    EXPECT_NE(item->status(), AVPlayerItemStatus::Failed);
    if (status != AVPlayerItemStatus::Unknown) {
      EXPECT_EQ(item->status(), status);
    }
  }
  EXPECT_TRUE(test::waitUntil([&] { return test::runningThreads() <= threadsBefore; }))
      << test::runningThreads() << " threads, against " << threadsBefore << " before";
}

TEST_F(PlayerLifetime, RapidReplacementEndsOnTheLastItem) {
  auto player = AVQueuePlayer::init();
  player->setMuted(true);
  player->play();
  std::vector<std::shared_ptr<AVPlayerItem>> items;
  std::shared_ptr<AVPlayerLooper> looper;
  for (int i = 0; i < 20; ++i) {
    if (looper) looper->disableLooping();
    player->removeAllItems();
    items.push_back(AVPlayerItem::initWithURL(URL::fileURLWithPath(clip_)));
    looper = AVPlayerLooper::playerLooperWithPlayer(player, items.back());
  }
  ASSERT_TRUE(test::waitUntil([&] { return items.back()->status() == AVPlayerItemStatus::ReadyToPlay; }));
  // The loads run in order: the last one done, every earlier one has settled as it will.
  EXPECT_EQ(player->currentItem(), items.back());
  for (size_t i = 0; i + 1 < items.size(); ++i) EXPECT_NE(items[i]->status(), AVPlayerItemStatus::Failed);
}

TEST_F(PlayerLifetime, DisabledLoopingEndsWithThePassThatPlays) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
  std::string shortClip = dir_.path() + "/short.mp4";
  test::ClipSpec spec;
  spec.seconds = 0.5;
  ASSERT_TRUE(test::makeClip(shortClip, spec));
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
  auto item = AVPlayerItem::initWithURL(URL::fileURLWithPath(shortClip));
  auto looper = AVPlayerLooper::playerLooperWithPlayer(player, item);
  player->play();
  auto wraps = [&] {
    int n = 0;
    for (size_t i = 1; i < positions.size(); ++i) n += positions[i] < positions[i - 1];
    return n;
  };
  ASSERT_TRUE(test::waitUntil([&] { return wraps() >= 2; }, 20s));
  looper->disableLooping();
  EXPECT_FALSE(looper->isLooping());
  int atDisable = wraps();
  // Playback stops within the pass that was playing (or the next one, if the pass ended just as
  // looping was switched off), and with it the frames.
  ASSERT_TRUE(test::waitUntil([&] { return test::timelinePosition(*player) < 0; }, 20s));
  test::drainMainQueue();
  EXPECT_LE(wraps(), atDisable + 1);
  EXPECT_NE(item->status(), AVPlayerItemStatus::Failed);
  window.setRootLayer(nullptr);
}

}  // namespace
}  // namespace mw
