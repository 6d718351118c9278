// What the idle watcher does alike in every kind of session, each session's own server run
// headless for the test (Xvfb, GNOME's mutter, sway, KWin): it names the session's idle source, the
// saver shows after the idle time and not before, input as that session gives it ends the saver
// with status 0, the next idle time (counted from the input) brings a new one, and SIGTERM then
// ends watcher and saver with status 0. What belongs to one session alone is in its own file.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "HeadlessCompositor.hpp"
#include "HeadlessKWin.hpp"
#include "HeadlessMutter.hpp"
#include "WatcherProcess.hpp"

namespace mw::test {
namespace {

// One running session, as the watcher and the test meet it.
class IdleSession {
 public:
  virtual ~IdleSession() = default;
  // Empty once the session is up and takes input.
  virtual std::string whyNot() = 0;
  virtual void applyTo(QProcessEnvironment& env) const = 0;
  // What the watcher's first line names as its idle source.
  virtual std::string idleSource() const = 0;
  // Input as a user gives it in this session.
  virtual bool input() = 0;
  virtual std::string log() { return {}; }
};

class X11Session : public IdleSession {
 public:
  std::string whyNot() override { return display_.ok() ? "" : "Xvfb did not start"; }
  void applyTo(QProcessEnvironment& env) const override {
    display_.applyTo(env);
    env.remove("WAYLAND_DISPLAY");
  }
  std::string idleSource() const override {
    return "the X server's screen saver (MIT-SCREEN-SAVER) on " + display_.name() + "; serving org.freedesktop.ScreenSaver";
  }
  // The pointer moves, to a new place each time.
  bool input() override {
    position_ += 37;
    return run("DISPLAY=" + display_.name() + " xdotool mousemove " + std::to_string(position_ % 1000) + " " +
               std::to_string(position_ % 700)) == 0;
  }

 private:
  // Small screens: the savers these tests start play for real.
  PrivateDisplay display_{640, 480};
  int position_ = 0;
};

class GnomeSession : public IdleSession {
 public:
  GnomeSession() {
    // Made before the watcher starts, as the session's own clients are.
    if (mutter_.ok()) input_ = std::make_unique<RemoteInput>();
  }
  std::string whyNot() override {
    if (!mutter_.ok()) return "mutter did not come up: " + mutter_.log();
    return input_->ok() ? "" : "no remote-desktop input: " + input_->error();
  }
  void applyTo(QProcessEnvironment& env) const override {
    mutter_.applyTo(env);
    env.insert("QT_QPA_PLATFORM", "wayland");
  }
  std::string idleSource() const override { return "org.gnome.Mutter.IdleMonitor (GNOME, on the session bus)"; }
  // A key, from mutter's own remote-desktop input.
  bool input() override { return input_->key(); }
  std::string log() override { return mutter_.log(); }

 private:
  HeadlessMutter mutter_;
  std::unique_ptr<RemoteInput> input_;
};

// sway 1.7 offers org_kde_kwin_idle, later ones ext-idle-notify-v1.
class SwaySession : public IdleSession {
 public:
  SwaySession() {
    HeadlessCompositor::Options options;
    options.width = 640;
    options.height = 480;
    compositor_ = std::make_unique<HeadlessCompositor>(options);
  }
  std::string whyNot() override { return compositor_->ok() ? "" : compositor_->whyNot(); }
  void applyTo(QProcessEnvironment& env) const override {
    env.remove("QT_QPA_PLATFORM");
    compositor_->applyTo(env);
  }
  std::string idleSource() const override { return "org_kde_kwin_idle (Wayland compositor \"" + compositor_->socket() + "\")"; }
  // wtype waits a second before it types, so that its new keyboard has reached the saver.
  bool input() override { return compositor_->type({"-s", "1000", "-k", "Escape"}) == 0; }
  std::string log() override { return compositor_->log(); }

 private:
  std::unique_ptr<HeadlessCompositor> compositor_;
};

class KWinSession : public IdleSession {
 public:
  std::string whyNot() override { return kwin_.ok() ? "" : "kwin_wayland did not come up: " + kwin_.log(); }
  void applyTo(QProcessEnvironment& env) const override { kwin_.applyTo(env); }
  std::string idleSource() const override { return "ext-idle-notify-v1 (Wayland compositor \"" + kwin_.socket() + "\")"; }
  // Through KDE's fake-input protocol.
  bool input() override { return kwin_.input() == 0; }
  std::string log() override { return kwin_.log(); }

 private:
  HeadlessKWin kwin_;
};

struct SessionKind {
  const char* name;
  // Empty when the session's server is installed, else why the test is skipped.
  std::function<std::string()> missing;
  std::function<std::unique_ptr<IdleSession>()> start;
  // The share of the idle time by which the session's own idle timer may fire early: the X
  // server's counter is exact, the compositors' timers are not (see
  // expectInputEndsTheSaverAndIdleBringsItBack).
  double early;
};
void PrintTo(const SessionKind& kind, std::ostream* os) { *os << kind.name; }

const SessionKind kSessions[] = {
    {"X11", [] { return std::string(); }, [] { return std::unique_ptr<IdleSession>(new X11Session); }, 0.0},
    {"Gnome", [] { return run("command -v mutter >/dev/null") == 0 ? std::string() : "mutter is not installed"; },
     [] { return std::unique_ptr<IdleSession>(new GnomeSession); }, 0.05},
    {"Sway",
     [] { return HeadlessCompositor::available(HeadlessCompositor::Kind::Sway) ? std::string() : "sway is not installed"; },
     [] { return std::unique_ptr<IdleSession>(new SwaySession); }, 0.05},
    {"KWin",
     [] {
       return std::filesystem::exists("/usr/bin/kwin_wayland") ? std::string()
                                                               : "kwin_wayland (Debian package kwin-wayland) is not installed";
     },
     [] { return std::unique_ptr<IdleSession>(new KWinSession); }, 0.05},
};

class IdleInEachSession : public ::testing::TestWithParam<SessionKind> {};

TEST_P(IdleInEachSession, TheSaverShowsAfterTheIdleTimeInputEndsItTheNextIdleBringsItBackAndSigtermEndsBoth) {
  const auto& kind = GetParam();
  if (auto missing = kind.missing(); !missing.empty()) GTEST_SKIP() << missing;
  auto session = kind.start();
  ASSERT_EQ(session->whyNot(), "");
  HostHome home;
  ASSERT_FALSE(home.pickWhiteClip().empty());
  auto env = home.environment();
  session->applyTo(env);
  std::string frames = home.path("frames");

  WatcherProcess watcher;
  auto begun = Clock::now();
  ASSERT_TRUE(watcher.start({"--idle", "3s", "--frame-log", frames}, env));
  ASSERT_TRUE(watcher.waitFor("saverhost: idle watcher: shows the saver after 3 seconds without input; idle source: " +
                              session->idleSource()))
      << watcher.errors() << session->log();
  ASSERT_TRUE(waitForFrameAfter(frames, 0)) << watcher.errors() << session->log();
  EXPECT_GE(*firstFrameAfter(frames, 0) - monotonicSeconds(begun), 3.0) << "the saver came before the idle time";
  ASSERT_EQ(watcher.saverPids().size(), 1u) << watcher.errors();
  ASSERT_TRUE(watcher.waitFor("saverhost: started")) << watcher.errors();

  // Input ends the saver (the saver may see it first, or the watcher), and the watcher goes on.
  auto touched = Clock::now();
  ASSERT_TRUE(session->input()) << session->log();
  ASSERT_NO_FATAL_FAILURE(expectInputEndsTheSaverAndIdleBringsItBack(watcher, frames, touched, 3.0, kind.early));
  EXPECT_TRUE(watcher.running());
  auto pids = watcher.saverPids();
  ASSERT_EQ(pids.size(), 2u) << watcher.errors();
  EXPECT_NE(pids[0], pids[1]);

  ::kill(static_cast<pid_t>(watcher.pid()), SIGTERM);
  EXPECT_EQ(watcher.finish(), 0) << watcher.errors();
  EXPECT_NE(watcher.errors().find("the saver (pid " + std::to_string(pids[1]) + ") ended with status 0"), std::string::npos)
      << watcher.errors();
}

INSTANTIATE_TEST_SUITE_P(Sessions, IdleInEachSession, ::testing::ValuesIn(kSessions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mw::test
