// Every mode of saverhost, run as a user would: it starts, logs the clip it plays, shows the clip, follows a foreign window, and ends with status 0.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cmath>

#include "HostProcess.hpp"
#include "XClient.hpp"
#include "SaverLogLines.hpp"

namespace mw::test {
namespace {

// Runs the real saverhost on a private X display and judges it from outside: by its lines on
// standard error, the white pixels on the screen, the windows that xwininfo lists, and its exit
// status. HostModes prepares a home with a picked white clip and the environment that leads to
// both, and the parameterised fixtures build on it. Short tests use runHost with --stop-after and
// look at the finished output. The others start a HostProcess, wait until it has started, look at
// the display, and then end it by a signal, a key, the pointer or its window.
class HostModes : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on a working
  // display and a clip that exists. env_ is assigned before applyTo adds the display to it; the
  // other way round the assignment would wipe the display out again.
  void SetUp() override {
    ASSERT_TRUE(display_.ok()) << "Xvfb did not start";
    clip_ = home_.pickWhiteClip();
    ASSERT_FALSE(clip_.empty()) << "ffmpeg could not make the clip";
    env_ = home_.environment();
    display_.applyTo(env_);
  }
  // Includes the path of this home's own clip, so finding the line shows that this clip was chosen
  // and not just some clip. It has no meaning before SetUp has filled clip_.
  std::string pickedLine() const { return kPicked + clip_; }

  HostHome home_;
  // The full-screen and root rows below count on this size for the area they expect.
  PrivateDisplay display_{1280, 720};
  std::string clip_;
  QProcessEnvironment env_;
};

struct ModeCase {
  const char* name;
  std::vector<std::string> args;
  // The text right after "saverhost: started " on standard error.
  const char* announced;  // what the host says it started
  int brightPixels;       // how much of the screen the white clip covers at least, once playing
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

// HostModes already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class HostEachMode : public HostModes, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(HostEachMode, StartsLogsTheClipShowsItAndEndsWithStatusZero) {
  const auto& c = GetParam();
  HostProcess host;
  auto args = c.args;
  // Sixty seconds is a limit for a run that goes wrong. The normal end is the terminate call
  // below.
  args.insert(args.end(), {"--stop-after", "60", MW_BUNDLE_DIR});
  ASSERT_TRUE(host.start(args, env_));
  // The started line has to be out before the next check, which looks once at what has been
  // written so far and does not wait.
  ASSERT_TRUE(host.waitForStarted()) << host.errors();
  EXPECT_NE(host.errors().find(std::string("saverhost: started ") + c.announced), std::string::npos) << host.errors();
  // Waited for, not just looked up, so the clip's line may come after the started line.
  EXPECT_TRUE(host.waitForError(pickedLine())) << host.errors();
  // The log shows only what the saver meant to play; counting white pixels shows that the picture
  // reached the screen.
  EXPECT_TRUE(display_.waitForBrightArea(home_.dir(), c.brightPixels))
      << "the clip did not show; " << display_.brightPixels(home_.dir()) << " white pixels\n" << host.errors();
  // Sends SIGTERM. Status 0 afterwards means that the host handled the signal and left in an
  // orderly way instead of being killed by it.
  host.process().terminate();
  EXPECT_EQ(host.finish(), 0) << host.errors();
}

// Nine tenths of the view's area leaves some room at the edges: 640 * 360 * 9 / 10 is 207360 of
// 230400 pixels. The multiplication has to come first, since 9 / 10 alone is 0 in integer
// arithmetic.
INSTANTIATE_TEST_SUITE_P(
    Modes, HostEachMode,
    ::testing::Values(ModeCase{"FullScreen", {}, "1 full-screen view(s)", 1280 * 720 * 9 / 10},
                      ModeCase{"Window", {"--window", "640x360"}, "a 640x360 window", 640 * 360 * 9 / 10},
                      ModeCase{"Preview", {"--preview"}, "the settings window with a 320x180 preview", 320 * 180 * 9 / 10},
                      ModeCase{"Root", {"--root"}, "on the root window", 1280 * 720 * 9 / 10},
                      // The one-dash forms that programs running screen saver hacks pass.
                      ModeCase{"HackRoot", {"-root", "-install", "-visual", "default", "-fps"}, "on the root window",
                               1280 * 720 * 9 / 10},
                      ModeCase{"HackWindow", {"-window"}, "a 1280x720 window", 1280 * 720 * 9 / 10},
                      ModeCase{"HackWindowWithGeometry", {"-window", "-geometry", "640x360+20+10"}, "a 640x360 window",
                               640 * 360 * 9 / 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostModes, StopAfterEndsEachModeWithStatusZero) {
  // The first element is spelled out because it gives the whole list its type; the bare braces
  // after it have none to deduce.
  for (std::vector<std::string> mode : {std::vector<std::string>{}, {"--window", "320x200"}, {"--preview"},
                                        {"--configure"}, {"--root"}}) {
    auto args = mode;
    args.insert(args.end(), {"--stop-after", "1.5", MW_BUNDLE_DIR});
    auto run = runHost(args, env_);
    // Put into each message, as the loop would otherwise not tell which mode failed. The
    // full-screen case has no option to be named by.
    std::string name = mode.empty() ? "full screen" : mode.front();
    EXPECT_EQ(run.status, 0) << name << "\n" << run.errors;
    EXPECT_NE(run.errors.find("saverhost: started"), std::string::npos) << name << "\n" << run.errors;
    EXPECT_NE(run.errors.find(pickedLine()), std::string::npos) << name << "\n" << run.errors;
  }
}

TEST_F(HostModes, ConfigureOpensTheOptionsSheetAtOnce) {
  auto run = runHost({"--configure", "--stop-after", "3", MW_BUNDLE_DIR}, env_);
  EXPECT_EQ(run.status, 0) << run.errors;
  // Both lines are needed: the host must ask whether there is a sheet and the saver must then
  // build one. The second text stops at the parenthesis, so the details after it are left open.
  EXPECT_NE(run.errors.find("Mirawall screensaver: hasConfigureSheet asked"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("Mirawall screensaver: configure sheet built ("), std::string::npos) << run.errors;
}

TEST_F(HostModes, ThePreviewAsksForNoSheetUntilAskedTo) {
  auto run = runHost({"--preview", "--stop-after", "2", MW_BUNDLE_DIR}, env_);
  EXPECT_EQ(run.status, 0) << run.errors;
  // The counterpart of the configure test, searching for the same words. The run is over by now,
  // so their absence covers the whole output and not just its beginning.
  EXPECT_EQ(run.errors.find("hasConfigureSheet asked"), std::string::npos) << run.errors;
}

TEST_F(HostModes, RunsAndStopsWithoutASessionBus) {
  auto env = env_;
  // Names a socket in the test's home that nothing here creates, so connecting to the bus fails.
  // Playing must go on regardless, whereas --post on such a bus ends with EX_UNAVAILABLE.
  env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString("unix:path=" + home_.path("no-bus-here")));
  auto run = runHost({"--window", "800x600", "--stop-after", "1.5", MW_BUNDLE_DIR}, env);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.errors.find(pickedLine()), std::string::npos) << run.errors;
}

TEST_F(HostModes, TheDefaultBundleIsTheOneBesideTheHost) {
  // No bundle is passed, unlike in the other tests. The picked line can then come only from a
  // saver that the host found by itself.
  auto run = runHost({"--window", "320x200", "--stop-after", "1"}, env_);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.errors.find(pickedLine()), std::string::npos) << run.errors;
}

// The child windows of a window, as "WxH" of each.
std::vector<std::string> childSizes(const std::string& display, unsigned long window) {
  TempDir dir;
  std::string out = dir.path() + "/tree.txt";
  // Errors are dropped on purpose. If xwininfo fails, for instance because the window is gone, no
  // line matches and the result is empty, so callers that poll simply try again.
  run("xwininfo -display " + display + " -children -id " + std::to_string(window) + " > '" + out + "' 2>/dev/null");
  std::vector<std::string> sizes;
  // Anchors on the closing parenthesis of the window's class and takes the size after it: from
  // ("a" "b")  480x270+0+0  +100+50 it captures 480x270.
  QRegularExpression geometry(R"(\)\s+(\d+x\d+)\+)");
  for (const auto& line : readLines(out)) {
    auto m = geometry.match(QString::fromStdString(line));
    if (m.hasMatch()) sizes.push_back(m.captured(1).toStdString());
  }
  return sizes;
}

// The top-level windows on the display with the given title, by id.
std::vector<unsigned long> topLevelWindowsTitled(const std::string& display, const std::string& title) {
  TempDir dir;
  std::string out = dir.path() + "/tree.txt";
  // Lists the direct children of the root only. A window that a window manager had moved into a
  // frame would not be found, so this relies on the display running none.
  run("xwininfo -display " + display + " -root -children > '" + out + "' 2>/dev/null");
  std::vector<unsigned long> ids;
  // The raw string needs the delimiter "re" because the pattern itself contains a parenthesis
  // followed by a quote, which would end a plain raw string.
  QRegularExpression line(R"re(^\s+(0x[0-9a-f]+) "([^"]*)")re");
  for (const auto& text : readLines(out)) {
    auto m = line.match(QString::fromStdString(text));
    // The title must match as a whole. Base 16 accepts the leading 0x that the pattern captures.
    if (m.hasMatch() && m.captured(2).toStdString() == title) ids.push_back(m.captured(1).toULong(nullptr, 16));
  }
  return ids;
}

struct CloseCase {
  const char* name;
  std::vector<std::string> mode;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class HostWindowClose : public HostModes, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(HostWindowClose, ClosingTheWindowEndsTheHostWithStatusZero) {
  XClient x(display_.name());
  ASSERT_TRUE(x.ok());
  HostProcess host;
  auto args = GetParam().mode;
  args.push_back(MW_BUNDLE_DIR);  // no --stop-after: only the close can end it
  ASSERT_TRUE(host.start(args, env_));
  ASSERT_TRUE(host.waitForStarted()) << host.errors();
  std::vector<unsigned long> windows;
  // Waits for exactly one window, so front() below is certain to be the saver's. The list lives
  // outside the lambda to keep the last result for that use.
  ASSERT_TRUE(waitUntil([&] {
    windows = topLevelWindowsTitled(display_.name(), "MirawallSaver");
    return windows.size() == 1;
  }, std::chrono::seconds(30))) << "no single window titled after the saver";
  EXPECT_EQ(host.finishWhile([&] { x.requestClose(windows.front()); }), 0) << host.errors();
}

INSTANTIATE_TEST_SUITE_P(Windows, HostWindowClose,
                         ::testing::Values(CloseCase{"Window", {"--window", "640x360"}},
                                           CloseCase{"Settings", {"--preview"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostModes, ForeignWindowIsFilledFollowedInSizeAndItsEndEndsTheHost) {
  XClient x(display_.name());
  ASSERT_TRUE(x.ok());
  unsigned long window = x.createWindow(100, 50, 480, 270);
  HostProcess host;
  char id[32];
  // The same form in which the host prints the id, as the text is looked for in its output as well
  // as passed to it.
  std::snprintf(id, sizeof id, "0x%lx", window);
  // Given no --stop-after, so that only the end of the foreign window can end the host.
  ASSERT_TRUE(host.start({"--window-id", id, MW_BUNDLE_DIR}, env_));
  ASSERT_TRUE(host.waitForStarted()) << host.errors();
  EXPECT_NE(host.errors().find(std::string("in the X window ") + id + " (480x270)"), std::string::npos) << host.errors();
  // The view must be the window's one child and have exactly its size; two children or a size one
  // pixel off would not compare equal.
  EXPECT_TRUE(waitUntil([&] { return childSizes(display_.name(), window) == std::vector<std::string>{"480x270"}; },
                        std::chrono::seconds(30)));
  EXPECT_TRUE(display_.waitForBrightArea(home_.dir(), 480 * 270 * 9 / 10)) << host.errors();

  // Resized from another X connection, as the program owning the window would do. The host has to
  // notice this by itself.
  x.resizeWindow(window, 800, 600);
  EXPECT_TRUE(waitUntil([&] { return childSizes(display_.name(), window) == std::vector<std::string>{"800x600"}; },
                        std::chrono::seconds(30)))
      << "the view did not follow the window's size";

  // Comes last because it ends the host. The status and the message together show that the loss of
  // the window was recognised and not merely survived.
  x.destroyWindow(window);
  EXPECT_EQ(host.finish(), 0) << host.errors();
  EXPECT_NE(host.errors().find("is gone; stopping"), std::string::npos) << host.errors();
}

TEST_F(HostModes, XScreenSaverWindowVariableMeansWindowId) {
  XClient x(display_.name());
  ASSERT_TRUE(x.ok());
  unsigned long window = x.createWindow(0, 0, 320, 240);
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", window);
  auto env = env_;
  // The window is named nowhere else, and no mode is given: the variable alone must turn the
  // default full-screen mode into drawing in that window.
  env.insert("XSCREENSAVER_WINDOW", id);
  auto run = runHost({"--stop-after", "1.5", MW_BUNDLE_DIR}, env);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.errors.find(std::string("in the X window ") + id), std::string::npos) << run.errors;
}

// How the foreign window is named: "%x" in hex, "%u" in decimal, "$" in $XSCREENSAVER_WINDOW.
struct HackCase {
  const char* name;
  std::vector<std::string> args;
  // True puts the id, in hex, into XSCREENSAVER_WINDOW; the arguments of such a row name no window
  // themselves.
  bool idInVariable;
};
void PrintTo(const HackCase& c, std::ostream* os) { *os << c.name; }

class HostHackConventions : public HostModes, public ::testing::WithParamInterface<HackCase> {};

TEST_P(HostHackConventions, DrawsIntoTheForeignWindowAndEndsWithStatusZero) {
  XClient x(display_.name());
  ASSERT_TRUE(x.ok());
  unsigned long window = x.createWindow(60, 40, 640, 360);
  char hex[32], decimal[32];
  std::snprintf(hex, sizeof hex, "0x%lx", window);
  std::snprintf(decimal, sizeof decimal, "%lu", window);
  std::vector<std::string> args;
  // A placeholder is replaced only when it is the whole argument; one inside a longer word, as in
  // "--window-id=%x", would be passed on as it stands.
  for (const auto& a : GetParam().args) args.push_back(a == "%x" ? hex : a == "%u" ? decimal : a);
  args.push_back(MW_BUNDLE_DIR);
  auto env = env_;
  if (GetParam().idInVariable) env.insert("XSCREENSAVER_WINDOW", hex);

  HostProcess host;
  ASSERT_TRUE(host.start(args, env));
  ASSERT_TRUE(host.waitForStarted()) << host.errors();
  // The id is announced in hex however it was given: 2097153 would appear as 0x200001. The size is
  // the window's own, so the row that passes "-geometry 800x600" must still say 640x360.
  EXPECT_NE(host.errors().find(std::string("saverhost: started in the X window ") + hex + " (640x360)"), std::string::npos)
      << host.errors();
  EXPECT_TRUE(host.waitForError(pickedLine())) << host.errors();
  EXPECT_TRUE(display_.waitForBrightArea(home_.dir(), 640 * 360 * 9 / 10))
      << "the clip did not fill the window; " << display_.brightPixels(home_.dir()) << " white pixels\n" << host.errors();
  // Programs that run hacks end them with SIGTERM.
  host.process().terminate();
  EXPECT_EQ(host.finish(), 0) << host.errors();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, HostHackConventions,
    ::testing::Values(HackCase{"WindowIdInHex", {"-window-id", "%x"}, false},
                      HackCase{"WindowIdInDecimal", {"-window-id", "%u"}, false},
                      HackCase{"RootUnderXScreenSaversWindow", {"-root"}, true},
                      HackCase{"GenericHackOptionsAreIgnored",
                               {"-install", "-window-id", "%x", "-visual", "TrueColor", "-fps", "-geometry", "800x600"},
                               false},
                      HackCase{"LockerStyleRootWithGenericOptions", {"-root", "-fps", "-install"}, true},
                      // xscreensaver-settings previews the entry's own command line, --root
                      // included, in its window: the window wins, as it does for its own hacks.
                      HackCase{"SettingsPreviewAddsTheWindowToTheRootEntry", {"--root", "--window-id", "%x"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostModes, FrameLogHasALinePerPresentedFrame) {
  std::string log = home_.path("frames.log");
  auto run = runHost({"--window", "640x360", "--frame-log", log, "--stop-after", "4", MW_BUNDLE_DIR}, env_);
  ASSERT_EQ(run.status, 0) << run.errors;
  auto lines = readLines(log);
  // Also keeps the loop below from passing on an empty log.
  ASSERT_GE(lines.size(), 10u) << "too few frames logged";
  double lastTime = 0;
  for (const auto& line : lines) {
    std::istringstream in(line);
    double time = -1, position = -1;
    int index = -1;
    std::string rest;
    ASSERT_TRUE(in >> time >> position >> index) << line;
    // Reading a fourth word has to fail, which holds the line to three fields.
    EXPECT_FALSE(in >> rest) << "more than three fields: " << line;
    // Equal times are allowed, going backwards is not. As lastTime starts at 0, the first line
    // must not have a negative time.
    EXPECT_GE(time, lastTime) << line;
    // The position is a place in the clip and not the time since the start, so it stays below 2.5
    // although the run lasts four seconds.
    EXPECT_TRUE(std::isfinite(position) && position >= 0 && position < 2.5) << line;
    EXPECT_EQ(index, 0) << line;
    lastTime = time;
  }
}

TEST_F(HostModes, FullScreenEndsOnAKeyPressWithStatusZero) {
  XClient x(display_.name());
  ASSERT_TRUE(x.ok());
  HostProcess host;
  ASSERT_TRUE(host.start({MW_BUNDLE_DIR}, env_));
  ASSERT_TRUE(host.waitForStarted()) << host.errors();
  std::vector<unsigned long> windows;
  // The key is sent to a particular window, so that window must be on the display first.
  ASSERT_TRUE(waitUntil([&] {
    windows = topLevelWindowsTitled(display_.name(), "MirawallSaver");
    return windows.size() == 1;
  }, std::chrono::seconds(30)));
  EXPECT_EQ(host.finishWhile([&] { x.pressKey(windows.front()); }), 0) << host.errors();
}

TEST_F(HostModes, FullScreenEndsWhenThePointerMovesWithStatusZero) {
  XClient x(display_.name());
  ASSERT_TRUE(x.ok());
  // Gives the pointer a known place before the host starts, so the wiggles below are three pixels
  // wide from the first one on.
  x.movePointer(600, 300);
  HostProcess host;
  ASSERT_TRUE(host.start({MW_BUNDLE_DIR}, env_));
  ASSERT_TRUE(host.waitForStarted()) << host.errors();
  int step = 0;
  int status = host.finishWhile([&] {
    // Small wiggles first (they must not count), then a real move.
    ++step;
    // Calls 1 to 6 only go back and forth between 600 and 603. The action is repeated while the
    // host runs, which is what makes step grow.
    x.movePointer(step % 2 ? 603 : 600, 300);
    // From call 7 on the pointer also jumps far away, to 500 on odd steps and 100 on even ones.
    // Changing sides makes each call a real movement even if the one before was missed.
    if (step > 6) x.movePointer(100 + (step % 2) * 400, 500);
  });
  EXPECT_EQ(status, 0) << host.errors();
  // Had a wiggle ended the host, the calls would have stopped at 6 or fewer, and the status alone
  // would not show it.
  EXPECT_GT(step, 6) << "a move of three pixels ended the saver";
}

// RandR monitors that come and go while the saver runs: a new one gets its own view at once, one
// taken away takes its view along, and a key still ends the saver.
TEST(HostScreens, FullScreenCoversAScreenAddedAndDropsOneRemoved) {
  using namespace std::chrono_literals;
  // Wide enough for two monitors of 1280x720 side by side.
  PrivateDisplay display(2560, 720);
  ASSERT_TRUE(display.ok());
  HostHome home;
  ASSERT_FALSE(home.pickWhiteClip().empty());
  auto env = home.environment();
  display.applyTo(env);
  auto xrandr = [&](const std::string& args) { return run("xrandr -d " + display.name() + " " + args + " >/dev/null"); };
  // The numbers are pixels over millimetres for width and height, then the offset. LEFT takes the
  // output named "screen" and covers the left half only.
  ASSERT_EQ(xrandr("--setmonitor LEFT 1280/340x720/190+0+0 screen"), 0);
  XClient x(display.name());
  ASSERT_TRUE(x.ok());
  HostProcess host;
  ASSERT_TRUE(host.start({"--stop-after", "60", MW_BUNDLE_DIR}, env));
  ASSERT_TRUE(host.waitForError("saverhost: started 1 full-screen view(s)")) << host.errors();
  ASSERT_TRUE(display.waitForBrightArea(home.dir(), 1280 * 720 * 99 / 100)) << host.errors();

  // RIGHT starts where LEFT ends, at 1280. It is given "none" because it has no output of its own.
  ASSERT_EQ(xrandr("--setmonitor RIGHT 1280/340x720/190+1280+0 none"), 0);
  EXPECT_TRUE(host.waitForError("saverhost: covering the new screen \"RIGHT\"", 20s)) << host.errors();
  // One view has at most 921600 pixels, so the 1824768 asked for here can be reached only if both
  // halves are white.
  EXPECT_TRUE(display.waitForBrightArea(home.dir(), 2 * 1280 * 720 * 99 / 100))
      << display.brightPixels(home.dir()) << " white pixels\n" << host.errors();
  EXPECT_TRUE(waitUntil([&] { return topLevelWindowsTitled(display.name(), "MirawallSaver").size() == 2; }, 20s));

  ASSERT_EQ(xrandr("--delmonitor RIGHT"), 0);
  EXPECT_TRUE(host.waitForError("saverhost: the screen \"RIGHT\" went away with its view", 20s)) << host.errors();
  std::vector<unsigned long> windows;
  EXPECT_TRUE(waitUntil([&] {
    windows = topLevelWindowsTitled(display.name(), "MirawallSaver");
    return windows.size() == 1;
  }, 20s)) << windows.size() << " saver windows";
  // Taking a monitor away must cost its view alone; the host goes on with the one that is left.
  ASSERT_TRUE(host.running()) << host.errors();
  // The wait above does not stop the test when it fails, and front() on an empty list would be
  // undefined.
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(host.finishWhile([&] { x.pressKey(windows.front()); }), 0) << host.errors();
}

}  // namespace
}  // namespace mw::test
