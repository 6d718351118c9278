// The idle watcher under a wlroots compositor, a headless sway of the test's own (sway 1.7 offers
// org_kde_kwin_idle, later ones ext-idle-notify-v1): the saver shows on sway after the idle time
// and not before, a key ends it, the next idle time brings a new one, and sway's own idle
// inhibitor on a window keeps it away until it is taken off. SIGTERM then ends watcher and saver
// with status 0.
#include <gtest/gtest.h>
#include <signal.h>

#include "../Host/HostProcess.hpp"
#include "HeadlessCompositor.hpp"
#include "WatcherProcess.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

class SwayIdle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HeadlessCompositor::available(HeadlessCompositor::Kind::Sway)) GTEST_SKIP() << "sway is not installed";
    // A small output: the savers these tests start play for real.
    HeadlessCompositor::Options options;
    options.width = 640;
    options.height = 480;
    compositor_ = std::make_unique<HeadlessCompositor>(options);
    ASSERT_TRUE(compositor_->ok()) << compositor_->whyNot();
    ASSERT_FALSE(home_.pickWhiteClip().empty());
    env_ = home_.environment();
    env_.remove("QT_QPA_PLATFORM");
    compositor_->applyTo(env_);
    frames_ = home_.path("frames");
  }
  bool startWatcher(const std::string& time) {
    return watcher_.start({"--idle", time, "--frame-log", frames_}, env_) &&
           watcher_.waitFor("saverhost: idle watcher: shows the saver after");
  }

  std::unique_ptr<HeadlessCompositor> compositor_;
  HostHome home_;
  QProcessEnvironment env_;
  std::string frames_;
  WatcherProcess watcher_;
};

TEST_F(SwayIdle, TheSaverShowsAfterTheIdleTimeAKeyEndsItAndTheNextIdleBringsItBack) {
  auto begun = Clock::now();
  ASSERT_TRUE(startWatcher("3s")) << watcher_.errors();
  EXPECT_NE(watcher_.errors().find("idle source: org_kde_kwin_idle (Wayland compositor \"" + compositor_->socket() + "\")"),
            std::string::npos)
      << watcher_.errors();
  ASSERT_TRUE(waitForFrameAfter(frames_, 0)) << watcher_.errors() << compositor_->log();
  EXPECT_GE(*firstFrameAfter(frames_, 0) - monotonicSeconds(begun), 3.0) << "the saver came before the idle time";
  ASSERT_TRUE(watcher_.waitFor("saverhost: started")) << watcher_.errors();

  // wtype waits a second before it types, so that its new keyboard has reached the saver.
  auto touched = Clock::now();
  ASSERT_EQ(compositor_->type({"-s", "1000", "-k", "Escape"}), 0);
  ASSERT_NO_FATAL_FAILURE(expectInputEndsTheSaverAndIdleBringsItBack(watcher_, frames_, touched));

  pid_t saver = watcher_.saverPids().back();
  ::kill(static_cast<pid_t>(watcher_.pid()), SIGTERM);
  EXPECT_EQ(watcher_.finish(), 0) << watcher_.errors();
  EXPECT_NE(watcher_.errors().find("the saver (pid " + std::to_string(saver) + ") ended with status 0"), std::string::npos)
      << watcher_.errors();
}

TEST_F(SwayIdle, SwaysOwnInhibitorKeepsTheSaverAwayUntilItIsTakenOff) {
  // A window that sway keeps the session awake for, as for a film: the host's own small window
  // (too small to take the stop notification).
  HostProcess film;
  ASSERT_TRUE(film.start({"--window", "320x240"}, env_));
  ASSERT_TRUE(film.waitForStarted()) << film.errors();
  std::string criteria = "[pid=" + std::to_string(film.pid()) + "]";
  // Once sway has mapped the window.
  ASSERT_TRUE(waitUntil([&] { return compositor_->swaymsg({criteria + " inhibit_idle open"}) == 0; }, 20s)) << compositor_->log();

  auto begun = Clock::now();
  ASSERT_TRUE(startWatcher("2s")) << watcher_.errors();
  // sway tells no idle time while an inhibitor holds, so nothing marks the moment the saver would
  // have come: look until well past it.
  EXPECT_TRUE(nothingWithin(std::chrono::duration_cast<std::chrono::milliseconds>(begun + 5s - Clock::now()),
                            "a saver started", [&] { return !watcher_.saverPids().empty(); }))
      << watcher_.errors();

  auto released = Clock::now();
  ASSERT_EQ(compositor_->swaymsg({criteria + " inhibit_idle none"}), 0);
  ASSERT_TRUE(waitForFrameAfter(frames_, 0)) << watcher_.errors();
  EXPECT_GE(*firstFrameAfter(frames_, 0) - monotonicSeconds(released), 2.0) << "the idle time did not count afresh";
}

}  // namespace
}  // namespace mw::test
