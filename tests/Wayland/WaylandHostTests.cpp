// saverhost under a real Wayland compositor (headless sway, and weston where it differs): the
// display it picks, the picture on every output and what the view's own buffers show, the hidden
// cursor, the input that ends it, the compositor shortcuts it keeps to itself, the preview, and
// outputs that come and go.
#include <gtest/gtest.h>
#include <sysexits.h>

#include <QJsonArray>
#include <functional>
#include <QJsonDocument>
#include <QJsonObject>

#include "HeadlessCompositor.hpp"
#include "../Host/HostProcess.hpp"
#include "OneConnectionProxy.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;
using Kind = HeadlessCompositor::Kind;

constexpr int kWidth = 1280, kHeight = 720;

HeadlessCompositor::Options withOutputs(int outputs, Kind kind = Kind::Sway) {
  HeadlessCompositor::Options options;
  options.outputs = outputs;
  options.kind = kind;
  return options;
}

class WaylandHost : public ::testing::Test {
 protected:
  void startCompositor(HeadlessCompositor::Options options = {}) {
    if (!HeadlessCompositor::available(options.kind)) GTEST_SKIP() << "the compositor is not installed";
    options.width = kWidth;
    options.height = kHeight;
    compositor_ = std::make_unique<HeadlessCompositor>(options);
    ASSERT_TRUE(compositor_->ok()) << compositor_->whyNot();
    clip_ = home_.pickWhiteClip();
    ASSERT_FALSE(clip_.empty()) << "ffmpeg could not make the clip";
    env_ = home_.environment();
    env_.remove("QT_QPA_PLATFORM");
    compositor_->applyTo(env_);
  }
  // The share of an output's pixels that show the white clip.
  double whiteShare(const std::string& output = "", bool withCursor = false) const {
    QImage image = compositor_->grab(withCursor, output);
    if (image.isNull()) return 0;
    return double(brightPixels(image)) / (double(image.width()) * image.height());
  }
  // The dark pixels just below and right of the pointer's spot in a screenshot with the cursor
  // drawn, where a cursor's image goes: over the white clip, the visible cursor.
  int cursorPixels(const std::string& output, int x, int y) const {
    QImage image = compositor_->grab(true, output);
    if (image.isNull()) return -1;
    QRect box = QRect(x - 4, y - 4, 44, 44).intersected(image.rect());
    return box.width() * box.height() - brightPixels(image.copy(box));
  }
  bool waitForWhite(const std::string& output, double share = 0.99, std::chrono::milliseconds timeout = 40s) const {
    return waitUntil([&] { return whiteShare(output) >= share; }, timeout);
  }
  // wtype's keyboard joins the seat when wtype starts: it waits a moment first, so that the saver
  // has taken the new keyboard when the keys come.
  int typeKeys(std::vector<std::string> keys) const {
    keys.insert(keys.begin(), {"-s", "1000"});
    return compositor_->type(keys);
  }
  // sway's idea of the focused window: its name, "" when no window has the focus.
  std::string focusedWindow() const {
    std::string tree;
    if (compositor_->swaymsg({"-t", "get_tree", "-r"}, &tree) != 0) return "";
    std::function<std::string(const QJsonObject&)> find = [&](const QJsonObject& node) -> std::string {
      if (node.value("focused").toBool() && node.value("type").toString() == "con")
        return node.value("name").toString().toStdString();
      for (const char* key : {"nodes", "floating_nodes"})
        for (const auto& child : node.value(key).toArray())
          if (auto name = find(child.toObject()); !name.empty()) return name;
      return "";
    };
    return find(QJsonDocument::fromJson(QByteArray::fromStdString(tree)).object());
  }
  std::string focusedWorkspace() const {
    std::string text;
    if (compositor_->swaymsg({"-t", "get_workspaces", "-r"}, &text) != 0) return "";
    for (const auto& ws : QJsonDocument::fromJson(QByteArray::fromStdString(text)).array())
      if (ws.toObject().value("focused").toBool()) return ws.toObject().value("name").toString().toStdString();
    return "";
  }
  // Full screen, shown, and holding the keyboard: the moment a user's key would go to it.
  void startFullScreen(HostProcess& host, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = extra;
    args.insert(args.end(), {"--stop-after", "120", MW_BUNDLE_DIR});
    ASSERT_TRUE(host.start(args, env_));
    ASSERT_TRUE(host.waitForStarted()) << host.errors();
    ASSERT_TRUE(waitForWhite("HEADLESS-1")) << host.errors();
    ASSERT_TRUE(waitUntil([&] { return focusedWindow() == "MirawallSaver"; }, 20s)) << focusedWindow();
  }

  HostHome home_;
  std::unique_ptr<HeadlessCompositor> compositor_;
  std::string clip_;
  QProcessEnvironment env_;
};

// Where the host draws with a Wayland session, an X display, both, or QT_QPA_PLATFORM naming one.
TEST_F(WaylandHost, RunsOnTheSessionsDisplayWaylandFirstUnlessQtPlatformSaysOtherwise) {
  startCompositor();
  PrivateDisplay x(kWidth, kHeight);
  ASSERT_TRUE(x.ok());
  struct Case {
    const char* name;
    bool withX;
    const char* qtPlatform;
    bool onWayland;
  };
  for (const Case& c : {Case{"Wayland alone", false, nullptr, true}, Case{"Wayland and X", true, nullptr, true},
                        Case{"QT_QPA_PLATFORM=xcb", true, "xcb", false},
                        Case{"QT_QPA_PLATFORM=wayland", true, "wayland", true}}) {
    SCOPED_TRACE(c.name);
    auto env = env_;
    if (c.withX) x.applyTo(env);
    if (c.qtPlatform) env.insert("QT_QPA_PLATFORM", c.qtPlatform);
    HostProcess host;
    ASSERT_TRUE(host.start({"--stop-after", "60", MW_BUNDLE_DIR}, env));
    ASSERT_TRUE(host.waitForStarted()) << host.errors();
    if (c.onWayland) {
      EXPECT_TRUE(waitForWhite("HEADLESS-1")) << host.errors();
      EXPECT_LT(x.brightPixels(home_.dir()), 100) << "drew on X";
    } else {
      EXPECT_TRUE(x.waitForBrightArea(home_.dir(), kWidth * kHeight * 9 / 10)) << host.errors();
      EXPECT_LT(whiteShare("HEADLESS-1"), 0.01) << "drew on Wayland";
    }
    host.process().terminate();
    EXPECT_EQ(host.finish(), 0) << host.errors();
  }
}

// No display of either kind, or one that does not answer or fails Qt after the check: one line
// and EX_UNAVAILABLE, never Qt's abort.
TEST_F(WaylandHost, ADisplayThatCannotBeOpenedIsOneLineAndUnavailable) {
  startCompositor();
  TempDir sockets;
  OneConnectionProxy refusing(sockets.path() + "/refusing", sockets.path() + "/nobody-there");
  OneConnectionProxy oneOnly(sockets.path() + "/one-only", compositor_->socket());
  ASSERT_TRUE(refusing.ok() && oneOnly.ok());
  struct Case {
    const char* name;
    std::optional<std::string> waylandDisplay, qtPlatform;
  };
  for (const Case& c : {Case{"no display at all", std::nullopt, std::nullopt},
                        Case{"QT_QPA_PLATFORM=wayland, no compositor", sockets.path() + "/none", "wayland"},
                        Case{"a socket that closes at once", sockets.path() + "/refusing", std::nullopt},
                        Case{"a compositor that answers only the check", sockets.path() + "/one-only", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    auto env = env_;
    env.remove("WAYLAND_DISPLAY");
    if (c.waylandDisplay) env.insert("WAYLAND_DISPLAY", QString::fromStdString(*c.waylandDisplay));
    if (c.qtPlatform) env.insert("QT_QPA_PLATFORM", QString::fromStdString(*c.qtPlatform));
    auto run = runHost({"--window", "320x200", MW_BUNDLE_DIR}, env);
    EXPECT_EQ(run.status, EX_UNAVAILABLE) << run.errors;
    EXPECT_EQ(run.errorLines.size(), 1u) << run.errors;
  }
  EXPECT_GE(oneOnly.connections(), 2) << "Qt never tried the display after the check";
}

TEST_F(WaylandHost, FullScreenCoversEachOutputWithItsOwnView) {
  startCompositor(withOutputs(2));
  HostProcess host;
  ASSERT_TRUE(host.start({"--stop-after", "60", MW_BUNDLE_DIR}, env_));
  ASSERT_TRUE(host.waitForError("saverhost: started 2 full-screen view(s)")) << host.errors();
  for (const char* output : {"HEADLESS-1", "HEADLESS-2"}) {
    SCOPED_TRACE(output);
    EXPECT_TRUE(waitForWhite(output)) << whiteShare(output) << "\n" << host.errors();
  }
  host.process().terminate();
  EXPECT_EQ(host.finish(), 0) << host.errors();
}

// The screenshot draws the cursor where it is: over a white saver, dark pixels at the pointer are
// the cursor.
TEST_F(WaylandHost, CursorIsHiddenOverEveryViewFromTheFirstFrame) {
  auto options = withOutputs(2);
  // A theme, so that sway draws its own cursor until a client sets one.
  options.swayConfig = "seat seat0 xcursor_theme Adwaita 24";
  startCompositor(options);
  VirtualPointer pointer(*compositor_);
  ASSERT_TRUE(pointer.ok());
  int x = kWidth / 2, y = kHeight / 2;
  ASSERT_TRUE(pointer.moveTo(x, y, 2 * kWidth, kHeight));
  {
    // The screenshot does show a cursor: over the saver in an ordinary window.
    HostProcess windowed;
    ASSERT_TRUE(windowed.start({"--window", "640x360", "--stop-after", "60", MW_BUNDLE_DIR}, env_));
    ASSERT_TRUE(windowed.waitForStarted()) << windowed.errors();
    ASSERT_TRUE(waitUntil([&] { return whiteShare("HEADLESS-1") > 0.5; }, 40s)) << windowed.errors();
    ASSERT_TRUE(pointer.moveTo(++x, ++y, 2 * kWidth, kHeight));
    EXPECT_TRUE(waitUntil([&] { return cursorPixels("HEADLESS-1", x, y) > 20; }, 10s)) << "no cursor to hide";
    windowed.process().terminate();
    EXPECT_EQ(windowed.finish(), 0) << windowed.errors();
  }
  // Full screen, with the pointer in the middle of the first output, then of the second.
  for (auto [output, toX] : {std::pair{"HEADLESS-1", kWidth / 2}, std::pair{"HEADLESS-2", kWidth + kWidth / 2}}) {
    SCOPED_TRACE(output);
    x = toX;
    ASSERT_TRUE(pointer.moveTo(x, y, 2 * kWidth, kHeight));
    int localX = x % kWidth;
    HostProcess host;
    ASSERT_TRUE(host.start({"--stop-after", "60", MW_BUNDLE_DIR}, env_));
    ASSERT_TRUE(host.waitForStarted()) << host.errors();
    ASSERT_TRUE(waitUntil([&] { return whiteShare(output) > 0.9; }, 40s)) << host.errors();
    EXPECT_EQ(cursorPixels(output, localX, y), 0) << "the cursor shows at the first frames";
    ASSERT_TRUE(waitForWhite(output));
    // Nothing announces a cursor shown later: look for it over the time a client's cursor takes
    // to come.
    EXPECT_TRUE(nothingWithin(500ms, "the cursor showing", [&] { return cursorPixels(output, localX, y) != 0; }));
    host.process().terminate();
    EXPECT_EQ(host.finish(), 0) << host.errors();
  }
}

// A key, a click and a real move end the saver with status 0; a tremor of 2 px does not.
TEST_F(WaylandHost, InputEndsTheSaverAndATremorDoesNot) {
  startCompositor();
  VirtualPointer pointer(*compositor_);
  ASSERT_TRUE(pointer.ok());
  ASSERT_TRUE(pointer.move(kWidth / 2.0, kHeight / 2.0));
  struct Case {
    const char* name;
    std::function<bool()> act;
    bool ends;
  };
  for (const Case& c : {Case{"a key", [&] { return typeKeys({"-k", "a"}) == 0; }, true},
                        Case{"a click", [&] { return pointer.click(); }, true},
                        Case{"a move of 15 px", [&] { return pointer.move(9, 12); }, true},
                        Case{"a move of 2 px", [&] { return pointer.move(2, 0); }, false}}) {
    SCOPED_TRACE(c.name);
    HostProcess host;
    startFullScreen(host);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(c.act());
    if (c.ends) {
      EXPECT_EQ(host.finish(20s), 0) << host.errors();
    } else {
      // Nothing announces that input was ignored: give it the time a stop takes.
      EXPECT_TRUE(nothingWithin(2s, "the saver ending", [&] { return !host.running(); })) << host.errors();
      host.process().terminate();
      EXPECT_EQ(host.finish(), 0) << host.errors();
    }
  }
}

// A compositor binding pressed while the saver shows reaches the saver (and ends it), not sway.
TEST_F(WaylandHost, CompositorShortcutsDoNotGetPastTheSaver) {
  HeadlessCompositor::Options options;
  // sway names its first workspace after the first binding that names one.
  options.swayConfig = "bindsym Mod4+1 workspace 1\nbindsym Mod4+2 workspace 2";
  startCompositor(options);
  ASSERT_EQ(focusedWorkspace(), "1");
  HostProcess host;
  startFullScreen(host);
  if (HasFatalFailure()) return;
  ASSERT_EQ(typeKeys({"-M", "logo", "-k", "2", "-m", "logo"}), 0);
  EXPECT_EQ(host.finish(20s), 0) << "the saver kept running\n" << host.errors();
  EXPECT_EQ(focusedWorkspace(), "1") << "the shortcut switched the workspace";
}

// An output plugged in while the saver runs gets a view at once, and the saver still ends on a
// key. (Workaround(sway 1.7): sway cannot take a headless output away again, nor does disabling one remove it from
// the clients' outputs: the next test takes one away from a sway nested in another.)
TEST_F(WaylandHost, AnOutputAddedWhileRunningIsCoveredAtOnce) {
  startCompositor();
  HostProcess host;
  startFullScreen(host);
  if (HasFatalFailure()) return;
  ASSERT_EQ(compositor_->swaymsg({"create_output"}), 0);
  ASSERT_TRUE(waitUntil([&] { return compositor_->outputNames().size() == 2; }, 10s));
  std::string added = compositor_->outputNames().back();
  EXPECT_TRUE(host.waitForError("saverhost: covering the new screen \"" + added + "\"", 20s)) << host.errors();
  EXPECT_TRUE(waitForWhite(added)) << whiteShare(added) << "\n" << host.errors();
  EXPECT_TRUE(waitForWhite("HEADLESS-1"));
  ASSERT_EQ(typeKeys({"-k", "a"}), 0);
  EXPECT_EQ(host.finish(20s), 0) << host.errors();
}

// An output that goes away while the saver runs takes its view with it; the saver goes on showing
// on the other output and still ends on a key with status 0. The saver's sway runs inside another
// one, where each of its outputs is a window: closing that window unplugs the output.
TEST_F(WaylandHost, AnOutputRemovedWhileRunningTakesItsViewWithIt) {
  if (!HeadlessCompositor::available(Kind::Sway)) GTEST_SKIP() << "sway is not installed";
  HeadlessCompositor::Options outerOptions;
  outerOptions.width = kWidth;
  outerOptions.height = kHeight;
  HeadlessCompositor outer(outerOptions);
  ASSERT_TRUE(outer.ok()) << outer.whyNot();
  auto options = withOutputs(2);
  options.inside = &outer;
  startCompositor(options);
  if (HasFatalFailure()) return;
  ASSERT_EQ(compositor_->outputNames(), (std::vector<std::string>{"WL-1", "WL-2"}));
  HostProcess host;
  ASSERT_TRUE(host.start({"--stop-after", "120", MW_BUNDLE_DIR}, env_));
  ASSERT_TRUE(host.waitForError("saverhost: started 2 full-screen view(s)")) << host.errors();
  for (const char* output : {"WL-1", "WL-2"}) EXPECT_TRUE(waitForWhite(output)) << output << "\n" << host.errors();
  ASSERT_EQ(compositor_->closeNestedOutput("WL-2"), 0);
  ASSERT_TRUE(waitUntil([&] { return compositor_->outputNames().size() == 1; }, 10s));
  EXPECT_TRUE(host.waitForError("saverhost: the screen \"WL-2\" went away with its view", 20s)) << host.errors();
  EXPECT_TRUE(waitForWhite("WL-1")) << whiteShare("WL-1") << "\n" << host.errors();
  ASSERT_TRUE(host.running()) << host.errors();
  ASSERT_EQ(typeKeys({"-k", "a"}), 0);
  EXPECT_EQ(host.finish(20s), 0) << host.errors();
}

// A bar on the top layer (swaynag: a red bar, as notifications and panels use that layer) shows
// over ordinary windows, but not over the full-screen saver.
TEST_F(WaylandHost, TopLayerBarsStayBelowTheFullScreenSaver) {
  startCompositor();
  QProcess bar;
  bar.setProcessEnvironment(compositor_->clientEnvironment());
  bar.start("swaynag", {"-m", "a top-layer bar"});
  ASSERT_TRUE(bar.waitForStarted());
  auto redPixels = [&] {
    QImage image = compositor_->grab().convertToFormat(QImage::Format_RGB32);
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        QRgb p = image.pixel(x, y);
        red += qRed(p) > 100 && qGreen(p) < 60 && qBlue(p) < 60;
      }
    return red;
  };
  ASSERT_TRUE(waitUntil([&] { return redPixels() > 1000; }, 20s)) << "the bar did not show";
  HostProcess host;
  startFullScreen(host);
  if (HasFatalFailure()) return;
  EXPECT_EQ(redPixels(), 0) << "the bar shows over the saver";
  EXPECT_TRUE(waitForWhite("HEADLESS-1", 1.0)) << whiteShare("HEADLESS-1");
  host.process().terminate();
  EXPECT_EQ(host.finish(), 0) << host.errors();
  bar.kill();
  bar.waitForFinished(5000);
}

// A full-screen view hands its frames to the compositor in buffers of its own: what shows is the
// clip's picture, each of its four quadrants (red, green, blue, white) in its own quadrant of the
// output, the whole output covered; after the output changes size, and on an output added later.
class WaylandOwnBuffers : public WaylandHost, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    startCompositor(withOutputs(1, GetParam()));
    if (IsSkipped() || HasFatalFailure()) return;
    env_.insert("MIRAWALL_RENDERER", "software");
    ClipSpec spec = whiteClip();
    const std::string quadrants = "drawbox=x=0:y=0:w=iw/2:h=ih/2:color=red:t=fill,"
                                  "drawbox=x=iw/2:y=0:w=iw/2:h=ih/2:color=lime:t=fill,"
                                  "drawbox=x=0:y=ih/2:w=iw/2:h=ih/2:color=blue:t=fill,";
    spec.filter = quadrants + spec.filter;
    std::string clip = home_.path("quadrants.mp4");
    ASSERT_TRUE(makeClip(clip, spec));
    home_.dir().write("config/saverhost/com.mirawall.MirawallSaver.ini", "[General]\nCustomClipPath=" + clip + "\n");
  }
  // The share of the screenshot's pixels that show their quadrant's colour, leaving out a band
  // of a sixteenth of the output along the middle lines, where the colours meet (and the clip's
  // dot moves) and scaling blends them; 0 for a screenshot of another size than `size` (any
  // size when `size` is empty).
  double quadrantsShown(const std::string& output, QSize size) const {
    QImage image = compositor_->grab(false, output).convertToFormat(QImage::Format_RGB32);
    if (image.isNull() || (!size.isEmpty() && image.size() != size)) return 0;
    const int w = image.width(), h = image.height(), bandX = w / 32, bandY = h / 32;
    long shown = 0, counted = 0;
    for (int y = 0; y < h; ++y) {
      if (std::abs(y - h / 2) < bandY) continue;
      const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < w; ++x) {
        if (std::abs(x - w / 2) < bandX) continue;
        const int r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
        const bool left = x < w / 2, top = y < h / 2;
        bool expected = top ? (left ? r > 180 && g < 80 && b < 80 : g > 180 && r < 80 && b < 80)
                            : (left ? b > 180 && r < 80 && g < 80 : r > 200 && g > 200 && b > 200);
        shown += expected;
        ++counted;
      }
    }
    return double(shown) / double(counted);
  }
  bool waitForQuadrants(const std::string& output, QSize size) const {
    return waitUntil([&] { return quadrantsShown(output, size) >= 0.99; }, 40s);
  }
};

TEST_P(WaylandOwnBuffers, ShowTheClipsPictureFullScreen) {
  const bool sway = GetParam() == Kind::Sway;
  // weston's screenshot holds its one output.
  const std::string first = sway ? "HEADLESS-1" : "";
  HostProcess host;
  ASSERT_TRUE(host.start({"--stop-after", "120", MW_BUNDLE_DIR}, env_));
  ASSERT_TRUE(host.waitForStarted()) << host.errors();
  EXPECT_TRUE(host.waitForError("hands its frames to the compositor in buffers of its own", 20s)) << host.errors();
  EXPECT_TRUE(waitForQuadrants(first, QSize(kWidth, kHeight)))
      << quadrantsShown(first, QSize(kWidth, kHeight)) << "\n" << host.errors();
  if (sway) {
    ASSERT_EQ(compositor_->swaymsg({"output", "HEADLESS-1", "resolution", "960x540"}), 0);
    EXPECT_TRUE(waitForQuadrants(first, QSize(960, 540)))
        << "after the output's resize: " << quadrantsShown(first, QSize(960, 540)) << "\n" << host.errors();
    ASSERT_EQ(compositor_->swaymsg({"create_output"}), 0);
    ASSERT_TRUE(waitUntil([&] { return compositor_->outputNames().size() == 2; }, 10s));
    std::string added = compositor_->outputNames().back();
    EXPECT_TRUE(host.waitForError("saverhost: the view on \"" + added + "\" hands its frames", 20s)) << host.errors();
    // sway gives an output it creates a size of its own.
    EXPECT_TRUE(waitForQuadrants(added, QSize()))
        << "on the added output: " << quadrantsShown(added, QSize()) << "\n" << host.errors();
    EXPECT_TRUE(waitForQuadrants(first, QSize(960, 540)));
  }
  host.process().terminate();
  EXPECT_EQ(host.finish(), 0) << host.errors();
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandOwnBuffers, ::testing::Values(Kind::Sway, Kind::Weston),
                         [](const auto& info) { return std::string(info.param == Kind::Sway ? "Sway" : "Weston"); });

// The preview's video is a subsurface of the settings window: it must draw under both
// compositors (weston shows what sway hides), with either renderer.
class WaylandPreview : public WaylandHost, public ::testing::WithParamInterface<std::pair<Kind, const char*>> {};

TEST_P(WaylandPreview, DrawsFrames) {
  auto [kind, renderer] = GetParam();
  startCompositor(withOutputs(1, kind));
  if (IsSkipped() || HasFatalFailure()) return;
  env_.insert("MIRAWALL_RENDERER", renderer);
  std::string frames = home_.path("frames.log");
  HostProcess host;
  ASSERT_TRUE(host.start({"--preview", "--frame-log", frames, "--stop-after", "60", MW_BUNDLE_DIR}, env_));
  ASSERT_TRUE(host.waitForStarted()) << host.errors();
  EXPECT_TRUE(waitUntil([&] { return readLines(frames).size() >= 30; }, 30s))
      << readLines(frames).size() << " frames presented\n" << host.errors();
  if (kind == Kind::Sway) {
    EXPECT_TRUE(waitUntil([&] { return brightPixels(compositor_->grab()) >= 320 * 180 * 9 / 10; }, 20s))
        << brightPixels(compositor_->grab()) << " white pixels";
  }
  host.process().terminate();
  EXPECT_EQ(host.finish(), 0) << host.errors();
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandPreview,
                         ::testing::Values(std::pair{Kind::Sway, "software"}, std::pair{Kind::Weston, "software"},
                                           std::pair{Kind::Sway, "gl"}, std::pair{Kind::Weston, "gl"}),
                         [](const auto& info) {
                           return std::string(info.param.first == Kind::Sway ? "Sway" : "Weston") +
                                  (std::string(info.param.second) == "gl" ? "OpenGL" : "Software");
                         });

}  // namespace
}  // namespace mw::test
