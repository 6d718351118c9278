// What a clip's own flags ask of its picture, on each renderer: a display rotation turns it upright
// (phones store portrait clips landscape, with a quarter turn in the header) and it still fills the
// view without bars; an alpha channel lets the view's black background show through; a stream
// flagged interlaced is deinterlaced, and one that is not keeps every line as it is.
#include <QGuiApplication>
#include <QImage>
#include <chrono>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>

#include "SaverFixture.hpp"
#include "ScreenSaver/ScreenSaverViewWindow.hpp"
#include "Testing/PlatformTesting.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;
using Renderer = ScreenSaverViewWindow::Renderer;

const char* nameOf(Renderer r) { return r == Renderer::OpenGL ? "OpenGL" : "Software"; }
}  // namespace
}  // namespace mw::test

namespace mw {
// Names the renderer in a test's parameters.
static void PrintTo(ScreenSaverViewWindow::Renderer r, std::ostream* os) { *os << test::nameOf(r); }
}  // namespace mw

namespace mw::test {
namespace {

class ClipPicture : public OnScreenSaverFixture {
 protected:
  // Plays the fixture's sample in a view of that size and answers the view's own picture once a
  // few frames were presented (null when none came).
  QImage playAndGrab(Renderer renderer, int width, int height) {
    PlatformTesting::forceRenderer(renderer);
    view_ = MirawallSaverView::initWithFrame(NSMakeRect(0, 0, width, height), false);
    if (!view_) return {};
    auto* window = static_cast<ScreenSaverViewWindow*>(view_->viewWindow());
    EXPECT_EQ(window->renderer(), renderer);
    int frames = 0;
    view_->setPresentedFrameHandler([&](double) { ++frames; });
    window->show();
    view_->startAnimation();
    if (!waitUntil([&] { return frames >= 5; }, 20s)) return {};
    view_->stopAnimation();
    return window->grabContent();
  }
  bool ffmpeg(const std::string& arguments) {
    return run("ffmpeg -nostdin -loglevel error -y " + arguments + " '" + samplePath() + "'") == 0;
  }

  std::shared_ptr<MirawallSaverView> view_;
};

// The picture as it is meant to be seen: four quadrants of pure colours, split off-centre so that
// a picture stretched, fitted or filled with the wrong aspect puts a split elsewhere.
constexpr double kSplitX = 0.4, kSplitY = 0.45;
// One bit per colour channel: red top left, green top right, blue bottom left, white bottom right.
int quadrantColour(bool top, bool left) { return top ? (left ? 0b100 : 0b010) : (left ? 0b001 : 0b111); }
int colourBits(QRgb p) { return (qRed(p) > 128 ? 0b100 : 0) | (qGreen(p) > 128 ? 0b010 : 0) | (qBlue(p) > 128 ? 0b001 : 0); }

struct Turn {
  int degrees;             // clockwise, as the header asks for display
  const char* undoFilter;  // what turns the upright picture into the stored one
};
void PrintTo(const Turn& turn, std::ostream* os) { *os << turn.degrees << " degrees"; }
const Turn kTurns[] = {{0, "null"}, {90, "transpose=cclock"}, {180, "hflip,vflip"}, {270, "transpose=clock"}};

struct Codec {
  const char* name;
  const char* options;
};
void PrintTo(const Codec& codec, std::ostream* os) { *os << codec.name; }
const Codec kCodecs[] = {{"H264", "-c:v libx264 -preset veryfast"},
                         {"HEVC", "-c:v libx265 -preset ultrafast -x265-params log-level=error -tag:v hvc1"}};

class TurnedClip : public ClipPicture, public ::testing::WithParamInterface<std::tuple<Renderer, Turn, Codec>> {};

TEST_P(TurnedClip, ShowsUprightAndFillsTheView) {
  auto [renderer, turn, codec] = GetParam();
  // Stored 320x180 whatever the turn, as a phone's sensor gives it.
  const bool quarter = turn.degrees % 180 == 90;
  const int shownW = quarter ? 180 : 320, shownH = quarter ? 320 : 180;
  std::ostringstream source;
  source << "color=black:s=" << shownW << "x" << shownH << ":r=30:d=1,format=rgb24,geq="
         << "r='255*eq(lt(Y," << kSplitY << "*H),lt(X," << kSplitX << "*W))':"
         << "g='255*gte(X," << kSplitX << "*W)':b='255*gte(Y," << kSplitY << "*H)'," << turn.undoFilter
         << ",format=yuv420p";
  // ffmpeg writes the rotation into the header only when it copies the stream, and takes its
  // "rotate" tag as the display matrix's angle, which is counter-clockwise.
  const std::string stored = dir_.path() + "/stored.mp4";
  ASSERT_EQ(run("ffmpeg -nostdin -loglevel error -y -f lavfi -i \"" + source.str() + "\" " + codec.options + " '" +
                stored + "'"),
            0);
  ASSERT_TRUE(ffmpeg("-i '" + stored + "' -c copy -metadata:s:v:0 rotate=" + std::to_string((360 - turn.degrees) % 360) +
                     " -f mp4"));
  // The clip is what it says: ffmpeg, which turns a picture as its header asks, shows it upright.
  const std::string still = dir_.path() + "/still.png";
  ASSERT_EQ(run("ffmpeg -nostdin -loglevel error -y -i '" + samplePath() + "' -frames:v 1 '" + still + "'"), 0);
  QImage reference(QString::fromStdString(still));
  ASSERT_EQ(reference.size(), QSize(shownW, shownH));
  ASSERT_EQ(colourBits(reference.pixel(2, 2)), quadrantColour(true, true));
  ASSERT_EQ(colourBits(reference.pixel(shownW - 3, shownH - 3)), quadrantColour(false, false));

  constexpr int kViewW = 400, kViewH = 300;
  QImage image = playAndGrab(renderer, kViewW, kViewH);
  ASSERT_EQ(image.size(), QSize(kViewW, kViewH)) << "no frame presented";
  // Aspect fill: scaled by the larger ratio, centred, cropped.
  const double scale = std::max(double(kViewW) / shownW, double(kViewH) / shownH);
  const double offsetX = (kViewW - shownW * scale) / 2, offsetY = (kViewH - shownH * scale) / 2;
  const double splitX = offsetX + kSplitX * shownW * scale, splitY = offsetY + kSplitY * shownH * scale;
  constexpr double kMargin = 8;  // view pixels either side of a split that scaling and chroma blur
  int checked = 0, wrong = 0;
  std::ostringstream faults;
  for (int y = 2; y < kViewH - 1; y += 6) {
    for (int x = 2; x < kViewW - 1; x += 6) {
      if (std::fabs(x - splitX) < kMargin || std::fabs(y - splitY) < kMargin) continue;
      ++checked;
      const int want = quadrantColour(y < splitY, x < splitX);
      const int got = colourBits(image.pixel(x, y));
      if (got != want && wrong++ < 8)
        faults << "at " << x << "," << y << " colour bits " << got << ", want " << want << " (pixel " << std::hex
               << image.pixel(x, y) << std::dec << ")\n";
    }
  }
  ASSERT_GT(checked, 1000);
  EXPECT_EQ(wrong, 0) << wrong << " of " << checked << " points wrong\n" << faults.str();
}

INSTANTIATE_TEST_SUITE_P(
    SaverView, TurnedClip,
    ::testing::Combine(::testing::Values(Renderer::Software, Renderer::OpenGL), ::testing::ValuesIn(kTurns),
                       ::testing::ValuesIn(kCodecs)),
    [](const auto& info) {
      return std::string(nameOf(std::get<0>(info.param))) + "_" + std::to_string(std::get<1>(info.param).degrees) + "_" +
             std::get<2>(info.param).name;
    });

class TranslucentClip : public ClipPicture, public ::testing::WithParamInterface<Renderer> {};

// ProRes 4444 with alpha: the left half opaque white, the right half white at alpha 40 of 255,
// which over black is a dark grey.
TEST_P(TranslucentClip, ShowsTheBlackBackgroundThroughItsTranslucentPart) {
  ASSERT_TRUE(ffmpeg("-f lavfi -i \"color=white:s=320x180:r=30:d=1,format=rgba,geq=r=255:g=255:b=255:"
                     "a='if(lt(X,W/2),255,40)'\" -c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le -f mov"));
  QImage image = playAndGrab(GetParam(), 320, 180);
  ASSERT_EQ(image.size(), QSize(320, 180)) << "no frame presented";
  for (int y : {20, 90, 160}) {
    const QRgb opaque = image.pixel(60, y), translucent = image.pixel(260, y);
    EXPECT_GT(qGray(opaque), 225) << "opaque half at y " << y << ": " << std::hex << opaque;
    // 40/255 of white over black, give or take the YUV round trip; the same at every spot (no
    // checkerboard behind it).
    EXPECT_NEAR(qGray(translucent), 40, 12) << "translucent half at y " << y << ": " << std::hex << translucent;
  }
}

// Every other line of the stored picture is white, the lines between black. Flagged interlaced,
// the two fields are two moments of a picture that flashes white and black; unflagged, the lines
// are the picture itself.
class LinedClip : public ClipPicture, public ::testing::WithParamInterface<std::tuple<Renderer, bool>> {};

TEST_P(LinedClip, IsDeinterlacedOnlyWhenTheStreamSaysInterlaced) {
  auto [renderer, interlaced] = GetParam();
  // At 50 pictures a second: white, black, black, white, ... Woven two by two into 25 frames,
  // each frame's top field is white and its bottom field black, or the other way round.
  const std::string source =
      "nullsrc=s=320x180:r=50:d=2,format=gray,geq=lum='255*(eq(mod(N,4),0)+eq(mod(N,4),3))',"
      "tinterlace=mode=interleave_top," +
      std::string(interlaced ? "setfield=tff" : "setfield=prog") + ",format=yuv420p";
  const std::string flags = interlaced ? " -flags +ilme+ildct -x264-params tff=1" : "";
  ASSERT_TRUE(ffmpeg("-f lavfi -i \"" + source + "\" -c:v libx264 -preset veryfast -qp 0" + flags + " -f mp4"));
  // The view is the clip's own size, so that each line of the picture is one line of the view.
  QImage image = playAndGrab(renderer, 320, 180);
  ASSERT_EQ(image.size(), QSize(320, 180)) << "no frame presented";
  int combed = 0, pairs = 0;
  for (int y = 20; y < 160; ++y, ++pairs)
    if (std::abs(qGray(image.pixel(160, y)) - qGray(image.pixel(160, y + 1))) > 128) ++combed;
  if (interlaced)
    EXPECT_EQ(combed, 0) << "line pairs that differ (combing) out of " << pairs;
  else
    EXPECT_EQ(combed, pairs) << "line pairs that differ out of " << pairs;
}

INSTANTIATE_TEST_SUITE_P(SaverView, TranslucentClip, ::testing::Values(Renderer::Software, Renderer::OpenGL),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

INSTANTIATE_TEST_SUITE_P(SaverView, LinedClip,
                         ::testing::Combine(::testing::Values(Renderer::Software, Renderer::OpenGL), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(nameOf(std::get<0>(info.param))) +
                                  (std::get<1>(info.param) ? "_Interlaced" : "_Progressive");
                         });

}  // namespace
}  // namespace mw::test
