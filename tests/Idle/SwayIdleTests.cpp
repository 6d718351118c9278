// The idle watcher under a wlroots compositor, a headless sway of the test's own (what every
// session shares is in IdleInEachSessionTests.cpp): sway's own idle inhibitor on a window keeps
// the saver away until it is taken off.
#include <gtest/gtest.h>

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
