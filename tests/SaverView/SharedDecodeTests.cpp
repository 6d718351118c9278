// Views that show the same clip draw from one decode: each view, whatever its size, presents
// every frame, the same frames as the others and in step with them, from one core. A view that
// falls back to the sample splits off, and one paused or closed leaves the others playing.
#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

#include "AVFoundation/AVPlayerItem.hpp"
#include "AVFoundation/MpvCore.hpp"
#include "AVFoundation/PlayerCoreAccess.hpp"
#include "SaverFixture.hpp"
#include "ScreenSaver/ScreenSaverViewWindow.hpp"
#include "Testing/PlatformTesting.hpp"
#include "TestSupport.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

constexpr int kFps = 30;

// A view on screen and the positions of the frames it presented, in order.
struct ShownView {
  std::shared_ptr<MirawallSaverView> view;
  std::shared_ptr<std::vector<double>> frames = std::make_shared<std::vector<double>>();
  size_t count() const { return frames->size(); }
};

class SharedDecode : public OnScreenSaverFixture {
 protected:
  void SetUp() override {
    OnScreenSaverFixture::SetUp();
    if (IsSkipped()) return;
    PlatformTesting::forceRenderer(ScreenSaverViewWindow::Renderer::Software);
    giveSample({.source = "smptebars"});
    clip_ = publishClip({.seconds = 1, .fps = kFps});
  }
  ShownView show(double width, double height, bool preview = false) {
    ShownView shown;
    shown.view = MirawallSaverView::initWithFrame(NSMakeRect(0, 0, width, height), preview);
    EXPECT_TRUE(shown.view);
    if (!shown.view) return shown;
    shown.view->setPresentedFrameHandler([frames = shown.frames](double position) { frames->push_back(position); });
    shown.view->viewWindow()->show();
    return shown;
  }
  static std::shared_ptr<MpvCore> coreOf(const ShownView& shown) {
    return PlayerCoreAccess::sharedCore(*Access::player(*shown.view));
  }
  static bool playing(const ShownView& shown, const std::string& path) {
    auto item = Access::player(*shown.view)->currentItem();
    return item && item->url().path() == path && item->status() == AVPlayerItemStatus::ReadyToPlay;
  }
  // Waits until the view presented `more` frames beyond those it had.
  static bool presentsMore(const ShownView& shown, size_t more) {
    const size_t had = shown.count();
    return waitUntil([&] { return shown.count() >= had + more; }, 30s);
  }
  std::string clip_;
};

// A frame's number in the clip, from its position.
long frameNumber(double position) { return std::lround(position * kFps); }

std::string listed(const std::vector<double>& frames) {
  std::ostringstream out;
  for (double f : frames) out << frameNumber(f) << " ";
  return out.str();
}

TEST_F(SharedDecode, ViewsOfOneClipShowEveryFrameInStepFromOneCore) {
  // Two screens of one size and a preview of another: each draws the frame at its own size.
  std::vector<ShownView> views;
  views.push_back(show(320, 180));
  views.push_back(show(320, 180));
  views.push_back(show(200, 120, true));
  for (auto& v : views) ASSERT_TRUE(v.view);
  for (auto& v : views) v.view->startAnimation();
  for (auto& v : views) ASSERT_TRUE(waitUntil([&] { return v.count() >= 75; }, 60s)) << v.count() << " frames";
  for (auto& v : views) v.view->stopAnimation();

  const auto core = coreOf(views[0]);
  ASSERT_TRUE(core);
  for (auto& v : views) EXPECT_EQ(coreOf(v), core);

  // Every frame follows the one before it (the clip's 30 frames over and over), in every view.
  const auto& first = *views[0].frames;
  int skipped = 0;
  for (size_t i = 1; i < first.size(); ++i)
    if ((frameNumber(first[i - 1]) + 1) % kFps != frameNumber(first[i]) % kFps) ++skipped;
  // A busy machine may have the core drop a late frame now and then; it drops it for every view.
  EXPECT_LE(skipped, 2) << listed(first);
  // The others show those very frames in the same order: one run from where they meet (a window
  // may come up a paint later) until the first of them stops.
  for (size_t n = 1; n < views.size(); ++n) {
    const auto& other = *views[n].frames;
    EXPECT_GE(commonRun(first, other), 70u) << "view 0: " << listed(first) << "\nview " << n << ": " << listed(other);
  }
}

TEST_F(SharedDecode, AViewThatFallsBackSplitsOffAndTheOtherPlaysOn) {
  auto a = show(320, 180), b = show(320, 180);
  ASSERT_TRUE(a.view && b.view);
  a.view->startAnimation();
  b.view->startAnimation();
  ASSERT_TRUE(waitUntil([&] { return playing(a, clip_) && playing(b, clip_); }, 30s));
  ASSERT_TRUE(presentsMore(b, 10));
  const auto shared = coreOf(b);
  ASSERT_EQ(coreOf(a), shared);

  // Only this view's item reports the failure (a forced status), as if its clip had failed for it.
  Access::player(*a.view)->currentItem()->setStatus(AVPlayerItemStatus::Failed, NSError::withDescription("forced"));
  ASSERT_TRUE(waitUntil([&] { return playing(a, samplePath()); }, 30s));
  EXPECT_TRUE(Access::didFallBackToSample(*a.view));
  EXPECT_FALSE(Access::didFallBackToSample(*b.view));
  EXPECT_NE(coreOf(a), shared);
  EXPECT_EQ(coreOf(b), shared);
  EXPECT_TRUE(presentsMore(a, 10));
  EXPECT_TRUE(presentsMore(b, 10));
  EXPECT_TRUE(playing(b, clip_));
  a.view->stopAnimation();
  b.view->stopAnimation();
}

TEST_F(SharedDecode, OneViewPausedOrClosedLeavesTheOtherPlaying) {
  auto a = show(320, 180), b = show(320, 180);
  ASSERT_TRUE(a.view && b.view);
  a.view->startAnimation();
  b.view->startAnimation();
  ASSERT_TRUE(presentsMore(a, 10) && presentsMore(b, 10));
  std::weak_ptr<MpvCore> shared = coreOf(a);

  // Paused, a view keeps its picture while the other plays on (a paint asked for just before the
  // pause may still show one frame).
  a.view->stopAnimation();
  const size_t pausedAt = a.count();
  EXPECT_TRUE(presentsMore(b, 15));
  EXPECT_LE(a.count(), pausedAt + 1) << listed(*a.frames);
  a.view->startAnimation();
  EXPECT_TRUE(presentsMore(a, 10));

  // Closed, it takes nothing with it; the last one closed frees the core.
  a.view.reset();
  drainMainQueue();
  ASSERT_FALSE(shared.expired());
  EXPECT_TRUE(presentsMore(b, 15));
  b.view->stopAnimation();
  b.view.reset();
  drainMainQueue();
  EXPECT_TRUE(shared.expired());
}

}  // namespace
}  // namespace mw::test
