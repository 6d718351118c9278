// The position reported for a presented frame is that of the frame on screen, not of the one mpv
// has queued next: each frame of the test clip carries its own index as its brightness.
#include <QGuiApplication>
#include <QWindow>
#include <chrono>
#include <cmath>
#include <sstream>
#include <vector>

#include "SaverFixture.hpp"
#include "ScreenSaver/ScreenSaverViewWindow.hpp"
#include "Testing/PlatformTesting.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

class PresentedPosition : public OnScreenSaverFixture {};

constexpr int kFrames = 30;
constexpr double kLumaStep = 7;  // studio-range luma 16 + 7 n, n < 30, encoded losslessly

TEST_F(PresentedPosition, MatchesTheFrameDrawn) {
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
  window->show();
  view->startAnimation();
  ASSERT_TRUE(waitUntil([&] { return samples.size() >= 75; }, 60s));
  std::ostringstream trace;
  for (const auto& s : samples) trace << s.position << "=" << s.drawnIndex << " ";
  // Every frame but perhaps the very first (reported before its position was known). Where the
  // machine was too busy to draw a frame in time (the drawn frames skip one), mpv hands the event
  // thread the positions of the frames around it at once, and the reports of the two frames drawn
  // on either side may be a frame off: counted, and bounded to a tenth of the frames.
  int wrong = 0, offAfterASkip = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    const auto& s = samples[i];
    int reported = static_cast<int>(std::lround(s.position * kFrames)) % kFrames;
    if (reported == s.drawnIndex) continue;
    auto skippedBefore = [&](size_t j) {
      return j >= 1 && (samples[j].drawnIndex - samples[j - 1].drawnIndex + kFrames) % kFrames > 1;
    };
    bool nearASkip = false;
    for (size_t j = i >= 2 ? i - 2 : 0; j <= i + 2 && j < samples.size(); ++j) nearASkip = nearASkip || skippedBefore(j);
    if (nearASkip && std::abs(reported - s.drawnIndex) % (kFrames - 1) <= 1)
      ++offAfterASkip;
    else
      ++wrong;
  }
  EXPECT_EQ(wrong, 0) << trace.str();
  EXPECT_LE(offAfterASkip * 10, static_cast<int>(samples.size())) << trace.str();
}

}  // namespace
}  // namespace mw::test
