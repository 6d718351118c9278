// A view shows its clip's first frame as soon as the clip is checked, before the player has any
// frame of its own (the player's load is held here, so nothing else can have drawn it): upright,
// filling the view, and reported as that frame presented. Released, the player takes over: its
// own first frame, the same picture, is not reported again, every next frame is reported once and
// in order, and the picture does not change where the clip does not move. A clip that the player
// then fails to read still sends the saver to its sample.
#include <QImage>
#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "SaverFixture.hpp"
#include "ScreenSaver/ScreenSaverViewWindow.hpp"
#include "Testing/PlatformTesting.hpp"

namespace mw {
// Names the renderer in a test's parameters.
static void PrintTo(ScreenSaverViewWindow::Renderer r, std::ostream* os) {
  *os << (r == ScreenSaverViewWindow::Renderer::OpenGL ? "OpenGL" : "Software");
}
}  // namespace mw

namespace mw::test {
namespace {

using namespace std::chrono_literals;
using Renderer = ScreenSaverViewWindow::Renderer;

constexpr int kFps = 30;
constexpr int kClipW = 320, kClipH = 180;
constexpr int kViewW = 400, kViewH = 300;
// Four quadrants of pure colours, split off-centre so that a picture fitted, stretched or turned
// the wrong way puts a split elsewhere: red top left, green top right, blue bottom left, white
// bottom right. From the second frame on, a black dot moves along the bottom of the white one.
constexpr double kSplitX = 0.4, kSplitY = 0.45;
constexpr int kDotTop = kClipH - 20, kDotBottom = kClipH - 12;

int quadrantColour(bool top, bool left) { return top ? (left ? 0b100 : 0b010) : (left ? 0b001 : 0b111); }
int colourBits(QRgb p) { return (qRed(p) > 128 ? 0b100 : 0) | (qGreen(p) > 128 ? 0b010 : 0) | (qBlue(p) > 128 ? 0b001 : 0); }

// The upright picture, then what turns it into the stored one.
std::string quadrantSource(int width, int height, const char* undoTurn) {
  std::ostringstream s;
  const std::string dot = "(1-gte(N,1)*between(X,W/2+4*N,W/2+4*N+7)*between(Y," + std::to_string(kDotTop) + "," +
                          std::to_string(kDotBottom - 1) + "))";
  s << "color=black:s=" << width << "x" << height << ":r=" << kFps << ":d=1,format=rgb24,geq="
    << "r='255*eq(lt(Y," << kSplitY << "*H),lt(X," << kSplitX << "*W))*" << dot << "':"
    << "g='255*gte(X," << kSplitX << "*W)*" << dot << "':b='255*gte(Y," << kSplitY << "*H)*" << dot << "',"
    << undoTurn << ",format=yuv420p";
  return s.str();
}

// Where the upright picture's point (x, y) lands in the view, filled: scaled by the larger ratio,
// centred, cropped.
struct Fill {
  double scale, offsetX, offsetY;
  Fill(int shownW, int shownH)
      : scale(std::max(double(kViewW) / shownW, double(kViewH) / shownH)),
        offsetX((kViewW - shownW * scale) / 2),
        offsetY((kViewH - shownH * scale) / 2) {}
};

// Pixels of the view away from the splits whose colour is not their quadrant's; "" when none.
std::string quadrantFaults(const QImage& image, int shownW, int shownH) {
  if (image.size() != QSize(kViewW, kViewH)) return "no picture of the view's size";
  const Fill fill(shownW, shownH);
  const double splitX = fill.offsetX + kSplitX * shownW * fill.scale, splitY = fill.offsetY + kSplitY * shownH * fill.scale;
  constexpr double kMargin = 8;  // view pixels either side of a split that scaling and chroma blur
  std::ostringstream faults;
  int wrong = 0;
  for (int y = 2; y < kViewH - 1; y += 6)
    for (int x = 2; x < kViewW - 1; x += 6) {
      if (std::fabs(x - splitX) < kMargin || std::fabs(y - splitY) < kMargin) continue;
      const int want = quadrantColour(y < splitY, x < splitX), got = colourBits(image.pixel(x, y));
      if (got != want && wrong++ < 6)
        faults << "at " << x << "," << y << " colour bits " << got << ", want " << want << "; ";
    }
  if (wrong) faults << wrong << " wrong";
  return faults.str();
}

struct Turn {
  int degrees;           // clockwise, as the header asks for display
  const char* undoTurn;  // what turns the upright picture into the stored one
};
void PrintTo(const Turn& turn, std::ostream* os) { *os << turn.degrees << " degrees"; }
const Turn kTurns[] = {{0, "null"}, {90, "transpose=cclock"}};

// Releases held loads however the test ends.
struct HeldLoads {
  HeldLoads() { PlatformTesting::holdPlayerLoads(true); }
  ~HeldLoads() { release(); }
  void release() { PlatformTesting::holdPlayerLoads(false); }
};

struct Presented {
  double position;
  QImage picture;
};

class FirstShownPicture : public OnScreenSaverFixture {
 protected:
  // Makes the quadrant clip at `path`, stored turned back from upright by `turn`.
  void makeQuadrantClip(const std::string& path, const Turn& turn) {
    const bool quarter = turn.degrees % 180 == 90;
    const std::string stored = dir_.path() + "/stored.mp4";
    ASSERT_EQ(run("ffmpeg -nostdin -loglevel error -y -f lavfi -i \"" +
                  quadrantSource(quarter ? kClipH : kClipW, quarter ? kClipW : kClipH, turn.undoTurn) +
                  "\" -c:v libx264 -preset veryfast '" + stored + "'"),
              0);
    // ffmpeg writes the rotation into the header only when it copies the stream, and takes its
    // "rotate" tag as the display matrix's angle, which is counter-clockwise.
    ASSERT_EQ(run("ffmpeg -nostdin -loglevel error -y -i '" + stored + "' -c copy -metadata:s:v:0 rotate=" +
                  std::to_string((360 - turn.degrees) % 360) + " -f mp4 '" + path + "'"),
              0);
  }
  // A full view that records each presented frame, and the picture it put on screen for the first
  // two (the first picture and the player's next frame; an OpenGL view draws it again, which costs
  // a slow machine frames, so no more than that).
  void startView(Renderer renderer) {
    PlatformTesting::forceRenderer(renderer);
    view_ = MirawallSaverView::initWithFrame(NSMakeRect(0, 0, kViewW, kViewH), false);
    ASSERT_TRUE(view_);
    auto* window = static_cast<ScreenSaverViewWindow*>(view_->viewWindow());
    window_ = window;
    ASSERT_EQ(window->renderer(), renderer);
    PlatformTesting::keepLastPaintedImage(*window, true);
    view_->setPresentedFrameHandler([this, window](double position) {
      QImage picture;
      if (presented_.size() < 2)
        picture = window->renderer() == Renderer::Software ? PlatformTesting::lastPaintedImage(*window).copy()
                                                           : window->grabContent();
      presented_.push_back({position, picture.convertToFormat(QImage::Format_RGB32)});
    });
    window->show();
    view_->startAnimation();
  }

  std::shared_ptr<MirawallSaverView> view_;
  ScreenSaverViewWindow* window_ = nullptr;
  std::vector<Presented> presented_;
};

class FirstPictureOnEachRenderer : public FirstShownPicture, public ::testing::WithParamInterface<std::tuple<Renderer, Turn>> {};

TEST_P(FirstPictureOnEachRenderer, ShowsTheClipsFirstFrameBeforeThePlayerHasOneThenTheNextFramesFollow) {
  const auto [renderer, turn] = GetParam();
  makeQuadrantClip(samplePath(), turn);
  const bool quarter = turn.degrees % 180 == 90;
  const int shownW = quarter ? kClipH : kClipW, shownH = quarter ? kClipW : kClipH;
  HeldLoads held;
  startView(renderer);
  ASSERT_TRUE(waitUntil([&] { return !presented_.empty(); }, 20s)) << "nothing shown before the player's load";
  ASSERT_EQ(presented_.size(), 1u);
  EXPECT_DOUBLE_EQ(presented_[0].position, 0.0);
  EXPECT_EQ(quadrantFaults(presented_[0].picture, shownW, shownH), "");

  held.release();
  constexpr size_t kFollowing = 12;
  ASSERT_TRUE(waitUntil([&] { return presented_.size() >= kFollowing; }, 20s));
  std::ostringstream trace;
  for (const auto& p : presented_) trace << p.position * kFps << " ";
  // The player's own first frame is not reported again, and its next one is reported next. After
  // it each frame is reported once, in order; a busy machine (a sanitizer's, a software GL) may
  // drop one now and then, which only a fault of the hand-over would do at every start.
  EXPECT_NEAR(presented_[1].position * kFps, 1.0, 0.1) << trace.str();
  int skips = 0;
  for (size_t i = 1; i < kFollowing; ++i) {
    const double step = (presented_[i].position - presented_[i - 1].position) * kFps;
    EXPECT_GT(step, 0.9) << "frame " << i << " of " << trace.str();
    skips += step > 1.1;
  }
  EXPECT_LE(skips, 1) << trace.str();
  if (turn.degrees != 0) return;
  // Where the clip does not move (all but the dot's band), the player's next frame looks as the
  // first picture did: the same place, scale and colours.
  const Fill fill(shownW, shownH);
  const double bandTop = fill.offsetY + (kDotTop - 3) * fill.scale, bandBottom = fill.offsetY + (kDotBottom + 3) * fill.scale;
  const QImage& first = presented_[0].picture;
  const QImage& next = presented_[1].picture;
  ASSERT_EQ(first.size(), next.size());
  long long compared = 0, sum = 0, far = 0;
  for (int y = 0; y < first.height(); ++y) {
    if (y >= bandTop && y <= bandBottom) continue;
    for (int x = 0; x < first.width(); ++x) {
      const QRgb a = first.pixel(x, y), b = next.pixel(x, y);
      const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      sum += d;
      far += d > 48;
      ++compared;
    }
  }
  // Scalers may round a split a pixel apart; a step the eye sees shifts, scales or tints it all.
  EXPECT_LT(double(sum) / double(compared), 3.0);
  EXPECT_LT(double(far) / double(compared), 0.01);
}

INSTANTIATE_TEST_SUITE_P(FirstShownPicture, FirstPictureOnEachRenderer,
                         ::testing::Combine(::testing::Values(Renderer::Software, Renderer::OpenGL), ::testing::ValuesIn(kTurns)));

TEST_F(FirstShownPicture, AClipThePlayerThenFailsStillFallsBackToTheSample) {
  giveWhiteSample(kClipW, kClipH);
  const std::string picked = dir_.path() + "/picked.mp4";
  makeQuadrantClip(picked, kTurns[0]);
  pick(picked);
  HeldLoads held;
  startView(Renderer::Software);
  ASSERT_TRUE(waitUntil([&] { return !presented_.empty(); }, 20s)) << "nothing shown before the player's load";
  EXPECT_EQ(quadrantFaults(presented_[0].picture, kClipW, kClipH), "");
  // Emptied in place after its check: the player reads nothing from the descriptor it was given.
  ASSERT_EQ(::truncate(picked.c_str(), 0), 0);
  LogCapture log;
  held.release();
  ASSERT_TRUE(waitUntil([&] { return Access::didFallBackToSample(*view_); }, 20s));
  // The sample plays: white frames follow the picked clip's first picture.
  ASSERT_TRUE(waitUntil([&] {
    if (presented_.size() < 2) return false;
    const QImage& last = PlatformTesting::lastPaintedImage(*window_);
    return qGray(last.pixel(last.width() / 4, last.height() / 4)) > 200 && colourBits(last.pixel(10, 10)) == 0b111;
  }, 20s));
  bool unplayable = false;
  for (const auto& line : log.linesSoFarStartingWith(kPrefix)) unplayable = unplayable || isUnplayableLine(line);
  EXPECT_TRUE(unplayable);
}

}  // namespace
}  // namespace mw::test
