// The software renderer's pictures are opaque: mpv leaves the fourth byte of its pixels undefined,
// yet what the window kept of a presented frame and what grabContent draws say alpha 255 in every
// pixel, also after a conversion to a format with alpha.
#include <QGuiApplication>
#include <QImage>
#include <QWindow>
#include <chrono>
#include <string>

#include "SaverFixture.hpp"
#include "ScreenSaver/ScreenSaverViewWindow.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

class OpaquePixels : public OnScreenSaverFixture {
 protected:
  // Counts pixels whose stored alpha byte is not 255, read from the raw words (QImage::pixel
  // would mask the byte for Format_RGB32) and from a conversion that keeps it.
  static std::string alphaFaults(const QImage& image) {
    int raw = 0, converted = 0;
    const QImage withAlpha = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      const auto* alphaLine = reinterpret_cast<const QRgb*>(withAlpha.constScanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(line[x]) != 255) ++raw;
        if (qAlpha(alphaLine[x]) != 255) ++converted;
      }
    }
    return std::to_string(raw) + " raw, " + std::to_string(converted) + " converted";
  }
  static bool bright(QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; }
};

TEST_F(OpaquePixels, KeptAndGrabbedPicturesHaveFullAlpha) {
  ScreenSaverViewWindow::forceRendererForTesting(ScreenSaverViewWindow::Renderer::Software);
  giveWhiteSample(320, 180);
  auto view = MirawallSaverView::initWithFrame(NSMakeRect(0, 0, 320, 180), false);
  ASSERT_TRUE(view);
  auto* window = static_cast<ScreenSaverViewWindow*>(view->viewWindow());
  window->setKeepsLastPaintedImage(true);
  QImage kept;
  view->setPresentedFrameHandler([&](double) { kept = window->lastPaintedImage(); });
  window->show();
  view->startAnimation();
  ASSERT_TRUE(waitUntil([&] { return !kept.isNull() && bright(kept.pixel(160, 90)); }, 20s));
  EXPECT_EQ(alphaFaults(kept), "0 raw, 0 converted");
  QImage grabbed = window->grabContent();
  ASSERT_FALSE(grabbed.isNull());
  EXPECT_TRUE(bright(grabbed.pixel(160, 90)));
  EXPECT_EQ(alphaFaults(grabbed), "0 raw, 0 converted");
}

}  // namespace
}  // namespace mw::test
