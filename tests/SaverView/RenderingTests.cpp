// The saver view's window under X, with each renderer: the clip fills the view with no bars
// whatever the aspect ratios, a video layer that covers part of the window draws only there,
// presented frames are reported once each, and removing the items leaves the background.
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWindow>
#include <chrono>
#include <set>
#include <tuple>
#include <vector>

#include "AVFoundation/AVPlayerLayer.hpp"
#include "AVFoundation/AVPlayerLooper.hpp"
#include "SaverFixture.hpp"
#include "ScreenSaver/ScreenSaverViewWindow.hpp"
#include "Testing/PlatformTesting.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;
using Renderer = ScreenSaverViewWindow::Renderer;

// Supplies the renderer part of the generated test names, which must be unique and may hold only
// letters, digits and underscores.
const char* nameOf(Renderer r) { return r == Renderer::OpenGL ? "OpenGL" : "Software"; }

class Rendering : public OnScreenSaverFixture {
 protected:
  // The window's own picture: other suites' windows may overlap it on the shared display.
  static QImage grab(QWindow* window) { return static_cast<ScreenSaverViewWindow*>(window)->grabContent(); }
  // The thresholds leave room for rounding in colour conversion and scaling. The gap between them
  // is deliberate: a grey of 100 is neither bright nor dark, so a half-covered edge pixel fails
  // either check.
  static bool bright(QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; }
  static bool dark(QRgb p) { return qGray(p) < 24; }
};

struct FillCase {
  const char* name;
  int clipW, clipH;
  int viewW, viewH;
};

class FillsWithoutBars : public Rendering, public ::testing::WithParamInterface<std::tuple<Renderer, FillCase>> {};

// Each point lies one pixel in from an edge or corner, where a bar of even a few pixels would show
// the black background instead of the white clip.
TEST_P(FillsWithoutBars, CornersAndEdgesShowTheClip) {
  auto [renderer, c] = GetParam();
  PlatformTesting::forceRenderer(renderer);
  giveWhiteSample(c.clipW, c.clipH);
  auto view = MirawallSaverView::initWithFrame(NSMakeRect(0, 0, c.viewW, c.viewH), false);
  ASSERT_TRUE(view);
  // Makes sure the view really uses the renderer asked for. Otherwise both parameters could pass
  // while testing the same one.
  EXPECT_EQ(static_cast<ScreenSaverViewWindow*>(view->viewWindow())->renderer(), renderer);
  int frames = 0;
  view->setPresentedFrameHandler([&](double) { ++frames; });
  QWindow* window = view->viewWindow();
  window->show();
  view->startAnimation();
  ASSERT_TRUE(waitUntil([&] { return frames >= 5; }, 20s));
  QImage image = grab(window);
  // The points below are in view units, so the picture must have exactly one pixel per unit.
  ASSERT_EQ(image.size(), QSize(c.viewW, c.viewH));
  for (QPoint p : {QPoint(1, 1), QPoint(c.viewW - 2, 1), QPoint(1, c.viewH - 2), QPoint(c.viewW - 2, c.viewH - 2),
                   QPoint(c.viewW / 2, 1), QPoint(1, c.viewH / 2), QPoint(c.viewW / 2, c.viewH - 2),
                   QPoint(c.viewW - 2, c.viewH / 2)})
    EXPECT_TRUE(bright(image.pixel(p))) << "at " << p.x() << "," << p.y() << " " << std::hex << image.pixel(p);
}

// The two cases would get bars on different sides if the clip were fitted instead of filled.
// 320x180 in 400x300 would fit as 400x225, with bars above and below; filled, it is about 533x300
// and loses its sides. 240x180 in 480x270 would fit as 360x270, with 60-pixel bars left and right;
// filled, it is 480x360 and loses 45 rows at the top and bottom.
INSTANTIATE_TEST_SUITE_P(
    SaverView, FillsWithoutBars,
    ::testing::Combine(::testing::Values(Renderer::Software, Renderer::OpenGL),
                       ::testing::Values(FillCase{"WideClipInSquarishView", 320, 180, 400, 300},
                                         FillCase{"SquarishClipInWideView", 240, 180, 480, 270})),
    [](const auto& info) {
      return std::string(nameOf(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
    });

class EachRenderer : public Rendering, public ::testing::WithParamInterface<Renderer> {};

TEST_P(EachRenderer, RemovingTheItemsLeavesTheBackground) {
  PlatformTesting::forceRenderer(GetParam());
  giveWhiteSample(320, 180);
  auto view = MirawallSaverView::initWithFrame(NSMakeRect(0, 0, 320, 180), false);
  ASSERT_TRUE(view);
  int frames = 0;
  view->setPresentedFrameHandler([&](double) { ++frames; });
  view->viewWindow()->show();
  view->startAnimation();
  ASSERT_TRUE(waitUntil([&] { return frames >= 3; }, 20s));
  // The clip must be seen first. A window that never drew anything would also be dark and would
  // pass the check after the removal.
  ASSERT_TRUE(bright(grab(view->viewWindow()).pixel(160, 90)));
  Access::player(*view)->removeAllItems();
  // The removal reaches the screen with a later paint, so the picture is grabbed again until it
  // turns dark.
  ASSERT_TRUE(waitUntil([&] { return dark(grab(view->viewWindow()).pixel(160, 90)); }, 10s));
}

TEST_P(EachRenderer, PresentedFramesAreNewFramesOnly) {
  PlatformTesting::forceRenderer(GetParam());
  giveSample();
  auto view = MirawallSaverView::initWithFrame(NSMakeRect(0, 0, 320, 180), false);
  ASSERT_TRUE(view);
  std::vector<double> positions;
  view->setPresentedFrameHandler([&](double p) { positions.push_back(p); });
  auto* window = static_cast<ScreenSaverViewWindow*>(view->viewWindow());
  window->show();
  view->startAnimation();
  ASSERT_TRUE(waitUntil([&] { return positions.size() >= 5; }, 20s));
  // Paused, repaints (exposure, resizes, a change of scaling) draw the same frame again: no
  // report, however often the window paints.
  view->stopAnimation();
  // A frame the output already held when the pause came is drawn by the next paints.
  for (int i = 0; i < 2; ++i) {
    // The count is read before each request and must rise before the next one, so two separate
    // paints are completed. Two requests in a row could be merged into one.
    int painted = window->paintCount();
    window->requestUpdate();
    ASSERT_TRUE(waitUntil([&] { return window->paintCount() > painted; }));
  }
  // The baseline is taken only after those two paints, so that a late but genuine new frame is not
  // mistaken for a repeated report.
  size_t before = positions.size();
  int paints = window->paintCount();
  window->resize(360, 200);
  // Changing the gravity and back gives further reasons to repaint and leaves the scaling as it
  // was.
  Access::playerLayer(*view)->setVideoGravity(AVLayerVideoGravityResizeAspect);
  Access::playerLayer(*view)->setVideoGravity(AVLayerVideoGravityResizeAspectFill);
  ASSERT_TRUE(waitUntil([&] { return window->paintCount() > paints; }));
  // A paint reports its frame as it paints: a report for the repaint would be here by now.
  EXPECT_EQ(positions.size(), before);
  // A frame reported twice would put the same position in the list twice and make the set smaller.
  // This holds within one pass of the clip, since a wrap brings the same positions round again.
  std::set<double> distinct(positions.begin(), positions.end());
  EXPECT_EQ(distinct.size(), positions.size());
}

// Builds the layers, player and window directly, without a saver view, because the view's own
// video layer fills its bounds.
TEST_P(EachRenderer, VideoLayerDrawsOnlyInsideItsFrame) {
  PlatformTesting::forceRenderer(GetParam());
  std::string clip = dir_.path() + "/white.mp4";
  ASSERT_TRUE(makeClip(clip, whiteClip()));
  auto root = CALayer::layer();
  root->setFrame(NSMakeRect(0, 0, 400, 300));
  root->setBackgroundColor(NSColor::blackColor().CGColorValue());
  auto player = AVQueuePlayer::init();
  player->setMuted(true);
  auto video = AVPlayerLayer::init();
  video->setPlayer(player);
  // Stretches the clip over the whole layer, so dark pixels inside the frame cannot be bars.
  video->setVideoGravity(AVLayerVideoGravityResize);
  // Covers columns 100 to 299 and rows 50 to 149, counted from the top. The inside points lie two
  // pixels within that, such as 102 and 297; the outside ones start three pixels beyond the edges,
  // such as 97 and 303. Counted from the bottom, the layer would cover rows 150 to 249 and the
  // point 102,52 would be dark.
  video->setFrame(NSMakeRect(100, 50, 200, 100));
  root->addSublayer(video);
  ScreenSaverViewWindow window(GetParam());
  window.resize(400, 300);
  window.setRootLayer(root);
  int frames = 0;
  window.setPresentedFrameHandler([&](double) { ++frames; });
  window.show();
  auto item = AVPlayerItem::initWithURL(URL::fileURLWithPath(clip));
  auto looper = AVPlayerLooper::playerLooperWithPlayer(player, item);
  player->play();
  ASSERT_TRUE(waitUntil([&] { return frames >= 3; }, 20s));
  QImage image = grab(&window);
  for (QPoint p : {QPoint(102, 52), QPoint(297, 52), QPoint(102, 147), QPoint(297, 147), QPoint(200, 100)})
    EXPECT_TRUE(bright(image.pixel(p))) << "inside at " << p.x() << "," << p.y();
  for (QPoint p : {QPoint(97, 100), QPoint(303, 100), QPoint(200, 47), QPoint(200, 153), QPoint(5, 5)})
    EXPECT_TRUE(dark(image.pixel(p))) << "outside at " << p.x() << "," << p.y();
  // Detaches the layers while everything still exists. Locals are destroyed in reverse order, so
  // the looper and item would otherwise go while the window still held the layer tree.
  window.setRootLayer(nullptr);
}

// Runs the three EachRenderer tests once with each renderer.
INSTANTIATE_TEST_SUITE_P(SaverView, EachRenderer, ::testing::Values(Renderer::Software, Renderer::OpenGL),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

}  // namespace
}  // namespace mw::test
