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
  test::spin(100ms);  // the core's tear-down, handed to the main thread, has run
  token.reset();
}

TEST_F(PlayerLifetime, DestroyedWhileLoading) {
  for (int i = 0; i < 10; ++i) {
    auto player = AVQueuePlayer::init();
    player->setMuted(true);
    auto item = AVPlayerItem::initWithURL(URL::fileURLWithPath(clip_));
    auto token = item->observeStatus(NSKeyValueObservingOptionNew, [](AVPlayerItem&, const auto&) {});
    auto looper = AVPlayerLooper::playerLooperWithPlayer(player, item);
    player->play();
    if (i % 2) test::spin(std::chrono::milliseconds(5 * i));
  }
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
  test::spin(300ms);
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
  // Frames stop coming within the pass that was playing (or the next one, if the pass ended
  // just as looping was switched off).
  size_t last = 0;
  ASSERT_TRUE(test::waitUntil(
      [&] {
        size_t now = positions.size();
        bool still = now == last;
        last = now;
        if (!still) test::spin(700ms);
        return still;
      },
      20s));
  EXPECT_LE(wraps(), atDisable + 1);
  EXPECT_NE(item->status(), AVPlayerItemStatus::Failed);
  window.setRootLayer(nullptr);
}

}  // namespace
}  // namespace mw
