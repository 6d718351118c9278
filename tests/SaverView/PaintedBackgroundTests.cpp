// What the software renderer puts on screen, read from the picture the window kept of its last
// paint: the background is left unpainted only under a video layer that writes every pixel, so no
// pixel keeps what an earlier paint left there, and a layer short of the window shows the current
// background around it.
#include <QImage>
#include <QPoint>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "AVFoundation/AVPlayerLayer.hpp"
#include "AVFoundation/AVPlayerLooper.hpp"
#include "SaverFixture.hpp"
#include "ScreenSaver/ScreenSaverViewWindow.hpp"
#include "Testing/PlatformTesting.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

struct BackgroundCase {
  const char* name;
  int clipW, clipH;
  NSRect layerFrame;  // in a 480x270 window
  AVLayerVideoGravity gravity;
  std::vector<QPoint> clip, background, black;
};

void PrintTo(const BackgroundCase& c, std::ostream* os) { *os << c.name; }

bool bright(QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; }
bool red(QRgb p) { return qRed(p) > 200 && qGreen(p) < 40 && qBlue(p) < 40; }
bool green(QRgb p) { return qGreen(p) > 200 && qRed(p) < 40 && qBlue(p) < 40; }
bool black(QRgb p) { return qGray(p) < 24; }

class PaintedBackground : public OnScreenSaverFixture, public ::testing::WithParamInterface<BackgroundCase> {};

TEST_P(PaintedBackground, EveryPixelComesFromThisPaint) {
  const BackgroundCase& c = GetParam();
  PlatformTesting::forceRenderer(ScreenSaverViewWindow::Renderer::Software);
  std::string path = dir_.path() + "/white.mp4";
  ASSERT_TRUE(makeClip(path, whiteClip(c.clipW, c.clipH)));
  auto root = CALayer::layer();
  root->setFrame(NSMakeRect(0, 0, 480, 270));
  root->setBackgroundColor(CGColor{1, 0, 0, 1});
  auto player = AVQueuePlayer::init();
  player->setMuted(true);
  auto video = AVPlayerLayer::init();
  video->setPlayer(player);
  video->setVideoGravity(c.gravity);
  video->setFrame(c.layerFrame);
  root->addSublayer(video);
  PictureKeepingWindow window(ScreenSaverViewWindow::Renderer::Software);
  window.resize(480, 270);
  PlatformTesting::keepLastPaintedImage(window, true);
  window.setRootLayer(root);
  window.show();

  // Before any frame the whole window is the background, so stale pixels would show red later.
  ASSERT_TRUE(waitUntil([&] { return !PlatformTesting::lastPaintedImage(window).isNull(); }, 10s));
  EXPECT_TRUE(red(PlatformTesting::lastPaintedImage(window).pixel(240, 135)));

  int frames = 0;
  window.setPresentedFrameHandler([&](double) { ++frames; });
  auto item = AVPlayerItem::initWithURL(URL::fileURLWithPath(path));
  auto looper = AVPlayerLooper::playerLooperWithPlayer(player, item);
  player->play();
  ASSERT_TRUE(waitUntil([&] { return frames >= 3; }, 20s));
  // A new background must reach every pixel the video layer leaves alone, not stay what the
  // earlier paints left there.
  root->setBackgroundColor(CGColor{0, 1, 0, 1});
  const int paints = window.paintCount();
  ASSERT_TRUE(waitUntil([&] { return window.paintCount() > paints + 1; }, 10s));
  const QImage image = PlatformTesting::lastPaintedImage(window);
  for (QPoint p : c.clip) EXPECT_TRUE(bright(image.pixel(p))) << "clip at " << p.x() << "," << p.y();
  for (QPoint p : c.background) EXPECT_TRUE(green(image.pixel(p))) << "background at " << p.x() << "," << p.y();
  for (QPoint p : c.black)
    EXPECT_TRUE(black(image.pixel(p))) << "bar at " << p.x() << "," << p.y() << " " << std::hex << image.pixel(p);
  window.setRootLayer(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    SaverView, PaintedBackground,
    ::testing::Values(
        // Fills the window: the clip everywhere.
        BackgroundCase{"AspectFillCoversTheWindow", 320, 180, NSMakeRect(0, 0, 480, 270),
                       AVLayerVideoGravityResizeAspectFill,
                       {{2, 2}, {477, 2}, {2, 267}, {477, 267}, {240, 135}}, {}, {}},
        // Covers the window with bars: the video layer draws the bars, black, over the red left
        // from the first paint.
        BackgroundCase{"LetterboxedClipDrawsItsOwnBars", 240, 180, NSMakeRect(0, 0, 480, 270),
                       AVLayerVideoGravityResizeAspect, {{240, 135}, {240, 2}}, {}, {{5, 135}, {474, 135}, {5, 5}}},
        // Short of the window: the background around it is painted afresh.
        BackgroundCase{"PartialLayerLeavesTheBackgroundAround", 320, 180, NSMakeRect(120, 60, 240, 150),
                       AVLayerVideoGravityResize, {{240, 135}, {123, 63}, {356, 206}},
                       {{5, 5}, {116, 135}, {364, 135}, {240, 56}, {240, 214}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mw::test
