// The software renderer's pictures are opaque: mpv leaves the fourth byte of its pixels undefined,
// yet what the window kept of a presented frame and what grabContent draws say alpha 255 in every
// pixel, also after a conversion to a format with alpha.
// The fix-up itself is checked on buffers of its own.
#include <QGuiApplication>
#include <QImage>
#include <QWindow>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "AppKit/OpaquePixels.hpp"
#include "SaverFixture.hpp"
#include "ScreenSaver/ScreenSaverViewWindow.hpp"
#include "Testing/PlatformTesting.hpp"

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
  PlatformTesting::forceRenderer(ScreenSaverViewWindow::Renderer::Software);
  giveWhiteSample(320, 180);
  auto view = MirawallSaverView::initWithFrame(NSMakeRect(0, 0, 320, 180), false);
  ASSERT_TRUE(view);
  auto* window = static_cast<ScreenSaverViewWindow*>(view->viewWindow());
  PlatformTesting::keepLastPaintedImage(*window, true);
  QImage kept;
  view->setPresentedFrameHandler([&](double) { kept = PlatformTesting::lastPaintedImage(*window); });
  window->show();
  view->startAnimation();
  ASSERT_TRUE(waitUntil([&] { return !kept.isNull() && bright(kept.pixel(160, 90)); }, 20s));
  EXPECT_EQ(alphaFaults(kept), "0 raw, 0 converted");
  QImage grabbed = window->grabContent();
  ASSERT_FALSE(grabbed.isNull());
  EXPECT_TRUE(bright(grabbed.pixel(160, 90)));
  EXPECT_EQ(alphaFaults(grabbed), "0 raw, 0 converted");
}

// The fix-up itself, on a buffer whose rows are farther apart than the pixels set: widths around
// the four pixels done at a time, a rectangle that starts inside a row, and what lies outside the
// rectangle (row padding, the pixels before it) left as it was.
TEST(OpaquePixelRows, SetsAlphaInTheRectangleAlone) {
  struct Case {
    int width, height, rowPixels, startPixel;
  };
  const Case cases[] = {
      {1, 1, 1, 0}, {3, 2, 5, 1}, {4, 3, 4, 0}, {5, 2, 9, 2}, {8, 4, 11, 3}, {9, 3, 12, 1}, {0, 3, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in rows of " + std::to_string(c.rowPixels));
    std::vector<uint32_t> pixels(static_cast<size_t>(c.rowPixels) * c.height + c.startPixel + 1);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0x00123456u + static_cast<uint32_t>(i);
    const std::vector<uint32_t> before = pixels;
    makePixelsOpaque(reinterpret_cast<unsigned char*>(pixels.data() + c.startPixel), sizeof(uint32_t) * c.rowPixels,
                     c.width, c.height);
    for (size_t i = 0; i < pixels.size(); ++i) {
      const long at = static_cast<long>(i) - c.startPixel;
      const bool inside = at >= 0 && at / c.rowPixels < c.height && at % c.rowPixels < c.width;
      ASSERT_EQ(pixels[i], inside ? (before[i] | 0xff000000u) : before[i]) << "pixel " << i;
    }
  }
}

TEST(OpaquePixelRows, TouchesOnlyImagesThatPromiseOpaquePixels) {
  struct Case {
    QImage::Format format;
    int expectedAlpha;
  };
  const Case cases[] = {{QImage::Format_RGB32, 255}, {QImage::Format_ARGB32_Premultiplied, 0x40}, {QImage::Format_ARGB32, 0x40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    QImage image(7, 3, c.format);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) line[x] = 0x40101010u;
    }
    makeOpaque(image);
    for (int y = 0; y < image.height(); ++y) {
      const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x) ASSERT_EQ(static_cast<int>(line[x] >> 24), c.expectedAlpha);
    }
  }
}

}  // namespace
}  // namespace mw::test
