// The position reported for a presented frame is that of the frame on screen, not of the one mpv
// has queued next: each frame of the test clip carries its own index as its brightness. Also where
// the main thread is held up now and then, so that the window skips frames and the player's event
// thread sees several time-pos changes at once (mpv then reports only the last of them).
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>
#include <vector>

#include "SaverFixture.hpp"
#include "ScreenSaver/ScreenSaverViewWindow.hpp"
#include "Testing/PlatformTesting.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

constexpr int kFrames = 30;
constexpr double kLumaStep = 7;  // studio-range luma 16 + 7 n, n < 30, encoded losslessly
// A frame's time as the looping timeline gives it lies a few tens of microseconds from the clip's.
constexpr double kFrameTimeSlack = 0.003;  // of a frame interval

class PresentedPosition : public OnScreenSaverFixture {
 protected:
  // heldUp: every 250 ms the main thread sleeps for 200 ms, six frame intervals: the window skips
  // frames, playback soon runs slow and drops late frames, and the player's event thread sees
  // time-pos changes late and folded together.
  void expectThePositionOfEachFrameDrawn(bool heldUp);
};

void PresentedPosition::expectThePositionOfEachFrameDrawn(bool heldUp) {
  PlatformTesting::forceRenderer(ScreenSaverViewWindow::Renderer::Software);
  ASSERT_EQ(run("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                "'color=c=black:size=160x90:rate=30:duration=1,format=yuv420p,geq=lum=16+7*N:cb=128:cr=128' "
                "-c:v libx264 -qp 0 -pix_fmt yuv420p '" + samplePath() + "'"),
            0);
  auto view = MirawallSaverView::initWithFrame(NSMakeRect(0, 0, 160, 90), false);
  ASSERT_TRUE(view);
  auto* window = static_cast<ScreenSaverViewWindow*>(view->viewWindow());
  PlatformTesting::keepLastPaintedImage(*window, true);
  struct Sample {
    double position;
    int drawnIndex;
  };
  std::vector<Sample> samples;
  view->setPresentedFrameHandler([&](double position) {
    const QImage& image = PlatformTesting::lastPaintedImage(*window);
    if (image.isNull()) return;
    // Full-range grey from studio-range luma: g = (y - 16) * 255 / 219.
    double grey = qGray(image.pixel(image.width() / 2, image.height() / 2));
    samples.push_back({position, static_cast<int>(std::lround(grey * 219.0 / 255.0 / kLumaStep))});
  });
  QTimer hog;
  QObject::connect(&hog, &QTimer::timeout, [] { std::this_thread::sleep_for(200ms); });
  if (heldUp) hog.start(250);
  window->show();
  view->startAnimation();
  ASSERT_TRUE(waitUntil([&] { return samples.size() >= 75; }, 60s));
  hog.stop();
  std::ostringstream trace;
  for (const auto& s : samples) trace << s.position << "=" << s.drawnIndex << " ";
  // Every frame but perhaps the very first (reported before its position was known) is reported
  // at its own time in the clip, also where the machine was too busy to draw every frame.
  int wrong = 0, offTheFrameTimes = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    const auto& s = samples[i];
    const double frames = s.position * kFrames;
    if (std::abs(frames - std::round(frames)) > kFrameTimeSlack) ++offTheFrameTimes;
    if (static_cast<int>(std::lround(frames)) % kFrames != s.drawnIndex) ++wrong;
  }
  EXPECT_EQ(wrong, 0) << trace.str();
  EXPECT_EQ(offTheFrameTimes, 0) << trace.str();
}

TEST_F(PresentedPosition, MatchesTheFrameDrawn) { expectThePositionOfEachFrameDrawn(false); }

TEST_F(PresentedPosition, MatchesTheFrameDrawnWhereTheWindowSkipsFrames) { expectThePositionOfEachFrameDrawn(true); }

}  // namespace
}  // namespace mw::test
