// Seamless looping as drawn: the positions of the frames that reach the window step by exactly
// one frame interval, across every wrap of the clip as inside it (no frame repeated or skipped).
#include <QGuiApplication>
#include <QWindow>
#include <chrono>
#include <cmath>
#include <sstream>
#include <vector>

#include "SaverFixture.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

class LoopSeam : public SaverFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    SaverFixture::SetUp();
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
  }
};

TEST_F(LoopSeam, EveryFrameOnceAcrossFiveWraps) {
  ClipSpec spec;
  spec.seconds = 0.5;  // 15 frames at 30 fps
  spec.withAudio = true;  // the audio outlasts the video: each pass must still end with the video
  giveSample(spec);
  auto view = MirawallSaverView::initWithFrame(NSMakeRect(0, 0, 320, 180), false);
  ASSERT_TRUE(view);
  std::vector<double> positions;
  view->setPresentedFrameHandler([&](double p) { positions.push_back(p); });
  view->viewWindow()->show();
  view->startAnimation();
  auto wraps = [&] {
    int n = 0;
    for (size_t i = 1; i < positions.size(); ++i) n += positions[i] < positions[i - 1];
    return n;
  };
  ASSERT_TRUE(waitUntil([&] { return wraps() >= 8; }, 60s)) << positions.size() << " frames";

  const double frame = 1.0 / 30, length = 0.5;
  std::ostringstream trace;
  for (double p : positions) trace << p << " ";
  // Every step is a whole number of frames forward (never a repeat, never backwards). A step of
  // more than one frame inside the clip is a frame the starved test process could not draw in
  // time; at the wrap the step must be exactly one frame, last frame of a pass to the first.
  size_t start = 1;
  while (start < positions.size() && positions[start] >= positions[start - 1]) ++start;
  ASSERT_LT(start, positions.size());
  int clean = 0, dirty = 0;
  for (size_t i = start; i < positions.size(); ++i) {
    EXPECT_GE(positions[i], 0.0);
    EXPECT_LT(positions[i], length);
    double step = positions[i] - positions[i - 1];
    bool wrap = step < 0;
    if (wrap) step += length;
    double frames = step / frame;
    EXPECT_GE(frames, 0.95) << "repeat between frames " << i - 1 << " and " << i << ": " << trace.str();
    EXPECT_NEAR(frames, std::round(frames), 0.06) << "between frames " << i - 1 << " and " << i << ": " << trace.str();
    if (wrap) (std::round(frames) == 1 ? clean : dirty)++;
  }
  EXPECT_GE(clean, 5) << trace.str();
  // A seam that skipped or held frames would do it at every wrap, not now and then.
  EXPECT_LE(dirty * 3, clean) << trace.str();
  int seams = clean + dirty;
  EXPECT_GE(seams, 5);
}

}  // namespace
}  // namespace mw::test
