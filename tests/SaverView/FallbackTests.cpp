// The one-time fall-back to the bundled sample, on real players and on forced status sequences:
// the log lines and their order, one switch however many failures, the bundle without a sample
// or with a broken one, re-arming by a rebuild, and the view's lifetime around the handler.
#include <chrono>
#include <thread>

#include "AVFoundation/AVPlayerItem.hpp"
#include "SaverFixture.hpp"
#include "SaverLogLines.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

class Fallback : public SaverFixture {
 protected:
  std::string pickBroken() {
    std::string path = dir_.write("picked/broken.mp4", "this is no movie");
    EXPECT_TRUE(SaverFolders::pick(path));
    return path;
  }
  static std::shared_ptr<MirawallSaverView> makeView() {
    return MirawallSaverView::initWithFrame(NSMakeRect(0, 0, 320, 180), false);
  }
};

TEST_F(Fallback, BrokenPickSwitchesOnceToTheSampleAndPlaysWhileStopped) {
  giveSample();
  std::string picked = pickBroken();
  LogCapture log;
  auto view = makeView();
  ASSERT_TRUE(view);
  view->stopAnimation();
  ASSERT_TRUE(waitUntil([&] { return Access::didFallBackToSample(*view); }));
  auto& player = Access::player(*view);
  ASSERT_EQ(player->items().size(), 1u);
  auto sampleItem = player->currentItem();
  EXPECT_EQ(sampleItem->url().path(), samplePath());
  EXPECT_EQ(Access::looper(*view)->templateItem(), sampleItem);
  EXPECT_EQ(player->rate(), 1.0);  // play is sent even though the host stopped the animation
  ASSERT_TRUE(waitUntil([&] { return sampleItem->status() == AVPlayerItemStatus::ReadyToPlay; }));
  drainMainQueue();  // whatever the reports handed the main thread has run

  auto lines = log.linesStartingWith(kPrefix);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], kPicked + picked);
  EXPECT_TRUE(isUnplayableLine(lines[1])) << lines[1];
  EXPECT_NE(lines[1].find("unrecognized file format"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], kSample);
}

TEST_F(Fallback, BrokenSampleStopsAfterOneMoreHandlerLine) {
  giveBrokenSample();
  pickBroken();
  LogCapture log;
  auto view = makeView();
  ASSERT_TRUE(view);
  ASSERT_TRUE(waitUntil([&] {
    auto item = Access::player(*view)->currentItem();
    return Access::didFallBackToSample(*view) && item && item->status() == AVPlayerItemStatus::Failed;
  }));
  // The status is stored before its handler logs: wait for the line, then for what it handed on.
  ASSERT_TRUE(waitUntil([&] { return log.linesSoFarStartingWith(kPrefix).size() >= 4; }));
  drainMainQueue();
  auto lines = log.linesStartingWith(kPrefix);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(isUnplayableLine(lines[1]));
  EXPECT_EQ(lines[2], kSample);
  EXPECT_TRUE(isUnplayableLine(lines[3]));
  EXPECT_EQ(Access::player(*view)->currentItem()->url().path(), samplePath());
}

TEST_F(Fallback, NoSampleOnlyLogsAndChangesNothing) {
  pickBroken();
  LogCapture log;
  auto view = makeView();
  ASSERT_TRUE(view);
  auto item = Access::player(*view)->currentItem();
  auto looper = Access::looper(*view);
  auto token = Access::statusObserver(*view);
  ASSERT_TRUE(waitUntil([&] { return item->status() == AVPlayerItemStatus::Failed; }));
  ASSERT_TRUE(waitUntil([&] { return log.linesSoFarStartingWith(kPrefix).size() >= 2; }));
  drainMainQueue();  // the fall-back the handler asked for has run, and found no sample
  EXPECT_FALSE(Access::didFallBackToSample(*view));
  EXPECT_EQ(Access::player(*view)->currentItem(), item);
  EXPECT_EQ(Access::looper(*view), looper);
  EXPECT_EQ(Access::statusObserver(*view), token);
  auto lines = log.linesStartingWith(kPrefix);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(isUnplayableLine(lines[1]));
}

TEST_F(Fallback, ReloadReArmsTheFallback) {
  giveSample();
  pickBroken();
  auto view = makeView();
  ASSERT_TRUE(view);
  ASSERT_TRUE(waitUntil([&] { return Access::didFallBackToSample(*view); }));
  LogCapture log;
  Access::reloadClip(*view);
  EXPECT_FALSE(Access::didFallBackToSample(*view));
  ASSERT_TRUE(waitUntil([&] { return Access::didFallBackToSample(*view); }));
  auto sample = Access::player(*view)->currentItem();
  ASSERT_TRUE(waitUntil([&] { return sample->status() == AVPlayerItemStatus::ReadyToPlay; }));
  drainMainQueue();
  auto lines = log.linesStartingWith(kPrefix);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(isUnplayableLine(lines[1]));
  EXPECT_EQ(lines[2], kSample);
}

// Forced sequences: the item of a good clip, once loaded, is made to report what the test says.
class ForcedStatus : public Fallback {
 protected:
  void SetUp() override {
    Fallback::SetUp();
    giveSample();
    publishClip();
    view_ = makeView();
    ASSERT_TRUE(view_);
    item_ = Access::player(*view_)->currentItem();
    ASSERT_TRUE(waitUntil([&] { return item_->status() == AVPlayerItemStatus::ReadyToPlay; }));
  }
  std::shared_ptr<MirawallSaverView> view_;
  std::shared_ptr<AVPlayerItem> item_;
};

TEST_F(ForcedStatus, SeveralFailuresBeforeTheMainQueueRunsSwitchOnce) {
  LogCapture log;
  item_->setStatus(AVPlayerItemStatus::Failed, NSError::withDescription("first"));
  item_->setStatus(AVPlayerItemStatus::Unknown);
  item_->setStatus(AVPlayerItemStatus::Failed);
  item_->setStatus(AVPlayerItemStatus::ReadyToPlay);
  item_->setStatus(AVPlayerItemStatus::Failed, NSError::withDescription("third"));
  // The handlers ran inside those calls; the fall-backs they handed on run now.
  drainMainQueue();
  ASSERT_TRUE(Access::didFallBackToSample(*view_));
  auto lines = log.linesStartingWith(kPrefix);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], unplayableLine("first"));
  EXPECT_EQ(lines[1], unplayableLine("unknown error"));
  EXPECT_EQ(lines[2], unplayableLine("third"));
  EXPECT_EQ(lines[3], kSample);
  EXPECT_EQ(Access::player(*view_)->currentItem()->url().path(), samplePath());
}

TEST_F(ForcedStatus, ViewReleasedBeforeTheHandlerRunsLogsNothing) {
  std::weak_ptr<MirawallSaverView> weak = view_;
  view_.reset();
  ASSERT_TRUE(weak.expired());
  LogCapture log;
  item_->setStatus(AVPlayerItemStatus::Failed, NSError::withDescription("late"));
  drainMainQueue();
  EXPECT_TRUE(log.linesStartingWith(kPrefix).empty());
}

TEST_F(ForcedStatus, BlockKeepsTheViewAliveUntilTheFallbackRan) {
  std::weak_ptr<MirawallSaverView> weak = view_;
  LogCapture log;
  item_->setStatus(AVPlayerItemStatus::Failed, NSError::withDescription("gone"));
  view_.reset();  // the host lets go; the scheduled block still holds the view
  EXPECT_FALSE(weak.expired());
  ASSERT_TRUE(waitUntil([&] { return weak.expired(); }));
  auto lines = log.linesStartingWith(kPrefix);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], unplayableLine("gone"));
  EXPECT_EQ(lines[1], kSample);
}

TEST_F(ForcedStatus, FailureReportedOnAnotherThreadFallsBackOnTheMainThread) {
  std::thread reporter([&] { item_->setStatus(AVPlayerItemStatus::Failed, NSError::withDescription("elsewhere")); });
  reporter.join();
  ASSERT_TRUE(waitUntil([&] { return Access::didFallBackToSample(*view_); }));
  EXPECT_EQ(Access::player(*view_)->currentItem()->url().path(), samplePath());
}

}  // namespace
}  // namespace mw::test
