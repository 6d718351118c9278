// Load on one process: many start/stop cycles and rebuilds of one view, many picks in a row, a
// burst of failure reports, and eight views at once. Nothing may crash, and the sanitizer run's
// leak check covers what is left behind. MW_LOAD_SCALE (a fraction) shortens the runs.
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "../SaverView/SaverFixture.hpp"
#include "AVFoundation/AVPlayerItem.hpp"
#include "AVFoundation/MpvCore.hpp"
#include "AVFoundation/PlayerCoreAccess.hpp"
#include "SaverLogLines.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kDefaultScale = 0.25;  // the instrumented build is several times slower
#else
constexpr double kDefaultScale = 1.0;
#endif

int scaled(int count) {
  double scale = kDefaultScale;
  if (const char* text = std::getenv("MW_LOAD_SCALE")) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end != text && value > 0 && value <= 1) scale = value;
  }
  int n = static_cast<int>(count * scale);
  return n < 1 ? 1 : n;
}

class Load : public SaverFixture {
 protected:
  static std::shared_ptr<MirawallSaverView> makeView() {
    return MirawallSaverView::initWithFrame(NSMakeRect(0, 0, 320, 180), false);
  }
  static bool playing(MirawallSaverView& view, const std::string& path) {
    auto item = Access::player(view)->currentItem();
    return item && item->url().path() == path && item->status() == AVPlayerItemStatus::ReadyToPlay;
  }
};

TEST_F(Load, ThousandStartStopCyclesEndPlayingTheSameItem) {
  giveSample();
  std::string clip = publishClip();
  auto view = makeView();
  ASSERT_TRUE(view);
  auto item = Access::player(*view)->currentItem();
  ASSERT_TRUE(item);
  const int cycles = scaled(1000);
  for (int i = 0; i < cycles; ++i) {
    view->startAnimation();
    view->animateOneFrame();
    view->stopAnimation();
    if (i % 50 == 0) drainMainQueue();  // let the main queue keep up
  }
  view->startAnimation();
  ASSERT_TRUE(waitUntil([&] { return playing(*view, clip); }, 30s));
  EXPECT_EQ(Access::player(*view)->currentItem(), item);
  EXPECT_EQ(Access::player(*view)->rate(), 1.0);
  view->stopAnimation();
}

// Each view's player, core and window go with the view, and so does every thread they started.
TEST_F(Load, ViewsMadeAndDroppedOverAndOverLeaveNothingRunning) {
  giveSample();
  std::string clip = publishClip();
  const int threadsBefore = runningThreads();
  const int views = scaled(40);
  for (int i = 0; i < views; ++i) {
    SCOPED_TRACE(i);
    auto view = makeView();
    ASSERT_TRUE(view);
    std::weak_ptr<MirawallSaverView> weakView = view;
    std::weak_ptr<AVQueuePlayer> player = Access::player(*view);
    std::weak_ptr<MpvCore> core = PlayerCoreAccess::sharedCore(*Access::player(*view));
    view->startAnimation();
    if (i % 8 == 0) {
      ASSERT_TRUE(waitUntil([&] { return playing(*view, clip); }, 30s));
    }
    view->stopAnimation();
    view.reset();
    // What the view handed the main queue may hold it a moment longer.
    drainMainQueue();
    EXPECT_TRUE(weakView.expired());
    EXPECT_TRUE(player.expired());
    EXPECT_TRUE(core.expired());
  }
  EXPECT_TRUE(waitUntil([&] { return runningThreads() <= threadsBefore; }))
      << runningThreads() << " threads, against " << threadsBefore << " before";
}

TEST_F(Load, ThousandPicksInARowEndOnTheLastPick) {
  giveSample();
  std::string first = dir_.path() + "/picked/first.mp4", second = dir_.path() + "/picked/second.mp4";
  dir_.mkdir("picked");
  ASSERT_TRUE(makeClip(first));
  ClipSpec bars;
  bars.source = "smptebars";
  ASSERT_TRUE(makeClip(second, bars));
  auto view = makeView();
  ASSERT_TRUE(view);
  view->startAnimation();
  const int picks = scaled(1000);
  std::string last;
  for (int i = 0; i < picks; ++i) {
    last = i % 2 ? second : first;
    pick(last);
    Access::reloadClip(*view);
    if (i % 50 == 0) drainMainQueue();
  }
  ASSERT_TRUE(waitUntil([&] { return playing(*view, last); }, 30s));
  // The loads run in order: the last one done, no earlier one can still report.
  drainMainQueue();
  EXPECT_EQ(Access::player(*view)->items().size(), 1u);
  EXPECT_FALSE(Access::didFallBackToSample(*view));
  EXPECT_TRUE(playing(*view, last));
  view->stopAnimation();
}

TEST_F(Load, HundredFailureReportsAtOnceSwitchToTheSampleOnce) {
  giveSample();
  publishClip();
  auto view = makeView();
  ASSERT_TRUE(view);
  auto item = Access::player(*view)->currentItem();
  ASSERT_TRUE(waitUntil([&] { return item->status() == AVPlayerItemStatus::ReadyToPlay; }, 30s));
  LogCapture log;
  const int reports = 100;
  for (int i = 0; i < reports; ++i) {
    item->setStatus(AVPlayerItemStatus::Failed, NSError::withDescription("report " + std::to_string(i)));
    item->setStatus(AVPlayerItemStatus::Unknown);
  }
  ASSERT_TRUE(waitUntil([&] { return Access::didFallBackToSample(*view); }));
  ASSERT_TRUE(waitUntil([&] { return playing(*view, samplePath()); }, 30s));
  // The reports ran their handlers inside the calls above; what they handed on runs now.
  drainMainQueue();
  auto lines = log.linesStartingWith(kPrefix);
  ASSERT_EQ(lines.size(), static_cast<size_t>(reports) + 1);
  EXPECT_EQ(lines.back(), kSample);
  EXPECT_EQ(Access::player(*view)->items().size(), 1u);
}

TEST_F(Load, EightViewsInOneProcessAllPlay) {
  giveSample();
  std::string clip = publishClip();
  std::vector<std::shared_ptr<MirawallSaverView>> views;
  for (int i = 0; i < 8; ++i) {
    views.push_back(MirawallSaverView::initWithFrame(NSMakeRect(0, 0, 320, 180), i % 2 == 1));
    ASSERT_TRUE(views.back());
    views.back()->startAnimation();
  }
  for (auto& view : views) EXPECT_TRUE(waitUntil([&] { return playing(*view, clip); }, 60s));
  // Ready is not yet playing: each timeline moves on.
  for (auto& view : views)
    EXPECT_TRUE(waitUntil([&] { return timelinePosition(*Access::player(*view)) > 0.5; }, 60s));
  std::vector<std::weak_ptr<MpvCore>> cores;
  for (auto& view : views) cores.push_back(PlayerCoreAccess::sharedCore(*Access::player(*view)));
  for (auto& view : views) {
    view->animateOneFrame();
    view->stopAnimation();
  }
  // Dropped in an order unlike the one they were made in.
  for (size_t i = 0; i < views.size(); i += 2) views[i].reset();
  views.clear();
  drainMainQueue();
  for (auto& core : cores) EXPECT_TRUE(core.expired());
}

}  // namespace
}  // namespace mw::test
