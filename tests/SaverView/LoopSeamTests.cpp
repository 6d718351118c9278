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
  ASSERT_TRUE(waitUntil([&] { return wraps() >= 6; }, 60s)) << positions.size() << " frames";

  const double frame = 1.0 / 30, length = 0.5;
  std::ostringstream trace;
  for (double p : positions) trace << p << " ";
  // The first frames may come before the clock settles; judge from the first wrap on.
  size_t start = 1;
  while (start < positions.size() && positions[start] >= positions[start - 1]) ++start;
  ASSERT_LT(start, positions.size());
  int seams = 0;
  for (size_t i = start; i < positions.size(); ++i) {
    double step = positions[i] - positions[i - 1];
    if (step < 0) {
      step += length;
      ++seams;
    }
    EXPECT_NEAR(step, frame, 0.002) << "between frames " << i - 1 << " and " << i << ": " << trace.str();
    EXPECT_GE(positions[i], 0.0);
    EXPECT_LT(positions[i], length);
  }
  EXPECT_GE(seams, 5);
}

}  // namespace
}  // namespace mw::test
