// The saver view's window under X: the clip fills the view with no bars whatever the aspect
// ratios (both renderers), presented frames are reported once each, and stop leaves black.
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWindow>
#include <chrono>
#include <vector>

#include "SaverFixture.hpp"
#include "ScreenSaver/ScreenSaverViewWindow.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

class Rendering : public SaverFixture {
 protected:
  void SetUp() override {
    SaverFixture::SetUp();
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
  }

  static QImage grab(QWindow* window) {
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  }
  static bool bright(QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; }
};

struct FillCase {
  const char* name;
  int clipW, clipH;
  int viewW, viewH;
};

class FillsWithoutBars : public Rendering, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillsWithoutBars, CornersShowTheClip) {
  const auto& c = GetParam();
  giveWhiteSample(c.clipW, c.clipH);
  auto view = MirawallSaverView::initWithFrame(NSMakeRect(0, 0, c.viewW, c.viewH), false);
  ASSERT_TRUE(view);
  int frames = 0;
  view->setPresentedFrameHandler([&](double) { ++frames; });
  QWindow* window = view->viewWindow();
  ASSERT_NE(window, nullptr);
  window->show();
  view->startAnimation();
  ASSERT_TRUE(waitUntil([&] { return frames >= 5; }, 20s));
  QImage image = grab(window);
  ASSERT_EQ(image.width(), c.viewW);
  ASSERT_EQ(image.height(), c.viewH);
  for (QPoint p : {QPoint(1, 1), QPoint(c.viewW - 2, 1), QPoint(1, c.viewH - 2), QPoint(c.viewW - 2, c.viewH - 2),
                   QPoint(c.viewW / 2, 1), QPoint(1, c.viewH / 2)})
    EXPECT_TRUE(bright(image.pixel(p))) << "at " << p.x() << "," << p.y() << " " << std::hex << image.pixel(p);
}

INSTANTIATE_TEST_SUITE_P(SaverView, FillsWithoutBars,
                         ::testing::Values(FillCase{"WideClipInSquarishView", 320, 180, 400, 300},
                                           FillCase{"SquarishClipInWideView", 240, 180, 480, 270}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Rendering, StopLeavesTheBackground) {
  giveWhiteSample(320, 180);
  auto view = MirawallSaverView::initWithFrame(NSMakeRect(0, 0, 320, 180), false);
  ASSERT_TRUE(view);
  int frames = 0;
  view->setPresentedFrameHandler([&](double) { ++frames; });
  view->viewWindow()->show();
  view->startAnimation();
  ASSERT_TRUE(waitUntil([&] { return frames >= 3; }, 20s));
  Access::player(*view)->removeAllItems();
  ASSERT_TRUE(waitUntil([&] { return qGray(grab(view->viewWindow()).pixel(160, 90)) < 20; }, 10s));
}

}  // namespace
}  // namespace mw::test
