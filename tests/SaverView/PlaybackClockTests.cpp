// Playback keeps its clock when frames cannot be drawn in time: a main thread held up for most of
// every frame interval (as by a clip too heavy to convert in time) makes the window skip frames
// within a few seconds, instead of playing the clip in slow motion.
#include <QGuiApplication>
#include <QTimer>
#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "SaverFixture.hpp"
#include "ScreenSaver/ScreenSaverViewWindow.hpp"
#include "Testing/PlatformTesting.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class PlaybackClock : public OnScreenSaverFixture {};

TEST_F(PlaybackClock, ASlowWindowDropsFramesAndKeepsRealTime) {
  PlatformTesting::forceRenderer(ScreenSaverViewWindow::Renderer::Software);
  ClipSpec spec;
  spec.seconds = 2;
  giveSample(spec);
  auto view = MirawallSaverView::initWithFrame(NSMakeRect(0, 0, 320, 180), false);
  ASSERT_TRUE(view);
  struct Sample {
    Clock::time_point at;
    double position;
  };
  std::vector<Sample> samples;
  view->setPresentedFrameHandler([&](double p) { samples.push_back({Clock::now(), p}); });
  view->viewWindow()->show();
  view->startAnimation();
  ASSERT_TRUE(waitUntil([&] { return !samples.empty(); }, 30s));

  // From now on the main thread is busy for 45 ms of every turn of its loop: at most about 20
  // paints a second for a clip of 30 frames a second.
  QTimer hog;
  QObject::connect(&hog, &QTimer::timeout, [] { std::this_thread::sleep_for(45ms); });
  hog.start(0);
  // The player needs a few seconds to see that it runs slow; judged after that.
  const auto started = Clock::now();
  waitUntil([&] { return Clock::now() - started >= 4s; }, 10s);
  const size_t from = samples.size();
  waitUntil([&] { return Clock::now() - started >= 7s; }, 10s);
  hog.stop();

  // The rate below needs frames to judge by; a machine busy with more than the hog paints fewer.
  ASSERT_GE(samples.size() - from, 10u) << "the window hardly painted at all";
  // Clip time passed between the first and last frame drawn while held up, wraps unfolded.
  double clipTime = 0;
  std::ostringstream trace;
  for (size_t i = from + 1; i < samples.size(); ++i) {
    double step = samples[i].position - samples[i - 1].position;
    if (step < 0) step += spec.seconds;
    clipTime += step;
    trace << samples[i].position << " ";
  }
  const double wall = std::chrono::duration<double>(samples.back().at - samples[from].at).count();
  ASSERT_GT(wall, 2.0);
  // Slow motion shows every frame at the pace the window can draw (about a third of real time
  // here); a kept clock skips frames and stays within a few frames of real time.
  EXPECT_GT(clipTime / wall, 0.75) << "clip time " << clipTime << " s in " << wall << " s: " << trace.str();
  EXPECT_LT(clipTime / wall, 1.1) << trace.str();
}

}  // namespace
}  // namespace mw::test
