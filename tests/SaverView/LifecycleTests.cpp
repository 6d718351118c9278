// The saver view's set-up, start and stop on real players: every way of making a view gets the
// same pipeline, nothing plays before the host starts it, start and stop never rebuild, and a
// view without a layer still loads its clip.
#include <QWindow>
#include <chrono>
#include <cmath>
#include <functional>

#include "AVFoundation/AVPlayerItem.hpp"
#include "SaverFixture.hpp"
#include "SaverLogLines.hpp"
#include "Testing/PlatformTesting.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

// Adds nothing to SaverFixture. It gives these tests a suite name and is the base of the
// parameterised suite below, so both kinds use the same helpers.
class Lifecycle : public SaverFixture {};

struct Construction {
  const char* name;
  bool preview;
  // The bool is the preview flag. The test passes the case's own `preview` here and then expects
  // isPreview() to return it.
  std::function<std::shared_ptr<MirawallSaverView>(NSRect, bool)> make;
};

const Construction kConstructions[] = {
    {"Preview", true, [](NSRect f, bool p) { return MirawallSaverView::initWithFrame(f, p); }},
    {"Full", false, [](NSRect f, bool p) { return MirawallSaverView::initWithFrame(f, p); }},
    {"Archived", false,
     [](NSRect f, bool p) {
       // The archive is written by hand under ScreenSaverView's own keys. The frame and the
       // preview flag reach the view through the coder alone, so initWithCoder must read these
       // same keys to give the 400x300 window expected below.
       NSCoder coder;
       coder.encodeDouble(f.origin.x, ScreenSaverView::kFrameX);
       coder.encodeDouble(f.origin.y, ScreenSaverView::kFrameY);
       coder.encodeDouble(f.size.width, ScreenSaverView::kFrameWidth);
       coder.encodeDouble(f.size.height, ScreenSaverView::kFrameHeight);
       coder.encodeBool(p, ScreenSaverView::kIsPreview);
       return MirawallSaverView::initWithCoder(coder);
     }},
};

class SetUpOfEveryView : public Lifecycle, public ::testing::WithParamInterface<Construction> {};

// Runs once for each construction. The clip and the log capture must both be in place before
// make(), because the view looks for its clip and logs its choice while it is being initialised.
TEST_P(SetUpOfEveryView, BuildsTheSamePipelineAndDoesNotPlay) {
  giveSample();
  LogCapture log;
  auto view = GetParam().make(NSMakeRect(0, 0, 400, 300), GetParam().preview);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->isPreview(), GetParam().preview);
  EXPECT_DOUBLE_EQ(view->animationTimeInterval(), 1.0 / 30.0);
  ASSERT_TRUE(view->layer());
  EXPECT_EQ(view->layer()->backgroundColor(), NSColor::blackColor().CGColorValue());

  auto& player = Access::player(*view);
  auto& layer = Access::playerLayer(*view);
  EXPECT_TRUE(player->isMuted());
  EXPECT_FALSE(player->automaticallyWaitsToMinimizeStalling());
  EXPECT_FALSE(player->preventsDisplaySleepDuringVideoPlayback());
  EXPECT_EQ(layer->player(), player);
  EXPECT_EQ(layer->videoGravity(), AVLayerVideoGravityResizeAspectFill);
  EXPECT_EQ(layer->frame(), view->bounds());
  EXPECT_EQ(layer->autoresizingMask(), 18u);
  ASSERT_EQ(view->layer()->sublayers().size(), 1u);
  EXPECT_EQ(view->layer()->sublayers()[0], layer);
  ASSERT_TRUE(Access::looper(*view));
  ASSERT_TRUE(Access::statusObserver(*view));
  // The looper is already in place here, yet the queue must hold a single item.
  ASSERT_EQ(player->items().size(), 1u);
  EXPECT_EQ(player->currentItem()->url().path(), samplePath());
  EXPECT_EQ(player->rate(), 0.0);
  // The window exists and has the view's size.
  ASSERT_NE(view->viewWindow(), nullptr);
  EXPECT_EQ(view->viewWindow()->size(), QSize(400, 300));

  // Loading finishes later, so the status is polled. The rate is checked again afterwards because
  // an item that becomes ready must not start playback by itself.
  auto item = player->currentItem();
  ASSERT_TRUE(waitUntil([&] { return item->status() != AVPlayerItemStatus::Unknown; }));
  EXPECT_EQ(item->status(), AVPlayerItemStatus::ReadyToPlay);
  EXPECT_EQ(player->rate(), 0.0);
  // Read only after the item has settled, so a second message logged during loading would break
  // the count of one.
  auto lines = log.linesStartingWith(kPrefix);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], kSample);
}

INSTANTIATE_TEST_SUITE_P(SaverView, SetUpOfEveryView, ::testing::ValuesIn(kConstructions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Lifecycle, FailingBaseInitialiserYieldsNothingAndLogsNothing) {
  giveSample();
  LogCapture log;
  // Arms a failure for one initialisation. The first view uses it up, and the second, made with
  // the same arguments, must succeed.
  PlatformTesting::failNextViewInit();
  EXPECT_EQ(MirawallSaverView::initWithFrame(NSMakeRect(0, 0, 400, 300), false), nullptr);
  EXPECT_TRUE(log.linesStartingWith(kPrefix).empty());
  // Only the next one failed.
  EXPECT_NE(MirawallSaverView::initWithFrame(NSMakeRect(0, 0, 400, 300), false), nullptr);
}

TEST_F(Lifecycle, StartAndStopResumeTheSameItem) {
  giveSample();
  auto view = MirawallSaverView::initWithFrame(NSMakeRect(0, 0, 320, 180), true);
  ASSERT_TRUE(view);
  auto& player = Access::player(*view);
  // The item, looper and token are copied by value before the first start. References into the
  // view would follow a rebuild and the comparisons below would then prove nothing.
  auto item = player->currentItem();
  auto looper = Access::looper(*view);
  auto token = Access::statusObserver(*view);

  view->startAnimation();
  EXPECT_TRUE(view->isAnimating());
  EXPECT_EQ(player->rate(), 1.0);
  view->startAnimation();  // twice in a row: still playing, same pipeline
  EXPECT_EQ(player->rate(), 1.0);
  view->stopAnimation();
  EXPECT_FALSE(view->isAnimating());
  EXPECT_EQ(player->rate(), 0.0);
  view->startAnimation();
  EXPECT_EQ(player->rate(), 1.0);
  EXPECT_EQ(player->currentItem(), item);
  EXPECT_EQ(Access::looper(*view), looper);
  EXPECT_EQ(Access::statusObserver(*view), token);
  ASSERT_TRUE(waitUntil([&] { return item->status() == AVPlayerItemStatus::ReadyToPlay; }));
  // The host's per-frame call must leave the current item alone, also once the item is ready.
  view->animateOneFrame();
  EXPECT_EQ(player->currentItem(), item);
}

TEST_F(Lifecycle, ResizingTheViewOrItsWindowResizesTheVideoLayer) {
  giveSample();
  auto view = MirawallSaverView::initWithFrame(NSMakeRect(0, 0, 320, 180), false);
  ASSERT_TRUE(view);
  auto& layer = Access::playerLayer(*view);
  // A resize through the view takes effect at once: the layer and the window are checked straight
  // after it, with no wait.
  view->setFrameSize(NSSize{640, 360});
  EXPECT_EQ(layer->frame().size, (NSSize{640, 360}));
  EXPECT_EQ(view->viewWindow()->size(), QSize(640, 360));
  // The host (or a foreign parent window) resizes the window.
  view->viewWindow()->resize(800, 600);
  // In this direction the view follows its window, and the new size may arrive only once events
  // have run, so it is polled. The layer must already match by the time the view's frame does.
  ASSERT_TRUE(waitUntil([&] { return view->frame().size == NSSize{800, 600}; }));
  EXPECT_EQ(layer->frame().size, (NSSize{800, 600}));
  view->startAnimation();
  EXPECT_EQ(layer->frame(), view->bounds());
}

TEST_F(Lifecycle, ViewWithoutLayerStillLoadsAndPlays) {
  giveSample();
  // The refusal is a switch that stays on until it is cleared. It is cleared before the ASSERT
  // below, which returns from the test on failure and would otherwise leave it on for later tests.
  PlatformTesting::refuseLayers(true);
  auto view = MirawallSaverView::initWithFrame(NSMakeRect(0, 0, 320, 180), false);
  PlatformTesting::refuseLayers(false);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->layer(), nullptr);
  auto& player = Access::player(*view);
  EXPECT_TRUE(player->isMuted());
  ASSERT_TRUE(Access::looper(*view));
  auto item = player->currentItem();
  ASSERT_TRUE(item);
  view->startAnimation();
  ASSERT_TRUE(waitUntil([&] { return item->status() != AVPlayerItemStatus::Unknown; }));
  EXPECT_EQ(item->status(), AVPlayerItemStatus::ReadyToPlay);
  // Nothing shows it, yet it keeps playing rather than failing for want of a picture: past the
  // end of the one-second clip and into the next pass.
  EXPECT_TRUE(waitUntil(
      [&] { return item->status() != AVPlayerItemStatus::ReadyToPlay || timelinePosition(*player) > 1.2; }, 20s));
  // The wait above also ends when the item stops being ready, so that a failure need not run into
  // the 20 s limit. This check tells such a failure from real progress past 1.2 s.
  EXPECT_EQ(item->status(), AVPlayerItemStatus::ReadyToPlay);
  EXPECT_FALSE(Access::didFallBackToSample(*view));
}

// No giveSample() here, so the view finds no clip. It must still be created, with an empty queue
// and no looper, and log exactly one line saying so.
TEST_F(Lifecycle, NoClipAnywhereLeavesThePlayerEmpty) {
  LogCapture log;
  auto view = MirawallSaverView::initWithFrame(NSMakeRect(0, 0, 320, 180), false);
  ASSERT_TRUE(view);
  EXPECT_TRUE(Access::player(*view)->items().empty());
  EXPECT_FALSE(Access::looper(*view));
  view->startAnimation();
  // The rate states what was asked of the player, not that anything moves: it becomes 1 with
  // nothing in the queue.
  EXPECT_EQ(Access::player(*view)->rate(), 1.0);
  view->stopAnimation();
  EXPECT_EQ(Access::player(*view)->rate(), 0.0);
  auto lines = log.linesStartingWith(kPrefix);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], kNothing);
}

// The order is reversed on purpose: the view is made and started while there is no clip, and the
// sample appears only afterwards.
TEST_F(Lifecycle, PlayBeforeAnyItemPlaysTheItemLoadedLater) {
  auto view = MirawallSaverView::initWithFrame(NSMakeRect(0, 0, 320, 180), false);
  ASSERT_TRUE(view);
  view->startAnimation();
  giveSample();
  int frames = 0;
  view->setPresentedFrameHandler([&](double) { ++frames; });
  view->viewWindow()->show();
  // Loads by hand, without a second startAnimation(). Frames can arrive only if the player kept
  // the earlier request to play and applied it to the new item.
  Access::loadVideo(*view);
  ASSERT_TRUE(waitUntil([&] { return frames >= 3; }, 20s));
}

}  // namespace
}  // namespace mw::test
