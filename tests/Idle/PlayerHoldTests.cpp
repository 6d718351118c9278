// The idle watcher beside a real video player: mpv, as it plays, keeps the desktop awake by the
// standard means of each session (on X11 it suspends and resets the server's screen saver, on
// sway it puts an idle inhibitor on its window), and the watcher shows no saver while it plays;
// once the player is gone the next idle time brings the saver.
#include <gtest/gtest.h>

#include "HeadlessCompositor.hpp"
#include "X11IdleFixture.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

// mpv playing a clip of the test's own in a loop, with its own defaults for the screen saver, its
// log read for the line that says it now holds the desktop awake.
class Player {
 public:
  Player(const std::string& clip, const std::string& output, const QProcessEnvironment& env) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setProcessEnvironment(env);
    process_.start("mpv", {"--no-config", "--vo=" + QString::fromStdString(output), "--ao=null", "--loop-file=inf",
                           "--geometry=320x180", "--msg-level=all=warn,vo=v", QString::fromStdString(clip)});
  }
  ~Player() { end(); }
  void end() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
      process_.kill();
      process_.waitForFinished(10000);
    }
  }
  bool waitFor(const std::string& text, std::chrono::milliseconds timeout = 30s) {
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline && process_.state() != QProcess::NotRunning) {
      log_ += process_.readAll().toStdString();
      if (log_.find(text) != std::string::npos) return true;
      process_.waitForReadyRead(100);
    }
    log_ += process_.readAll().toStdString();
    return log_.find(text) != std::string::npos;
  }
  const std::string& log() { return log_ += process_.readAll().toStdString(), log_; }

 private:
  QProcess process_;
  std::string log_;
};

bool haveMpv() { return run("command -v mpv >/dev/null 2>&1") == 0; }

// How long a test watches for a saver that must not come. On the IDLETIME counter the watcher
// showed one 2 s (the idle time) after each of mpv's resets, which come every 10 s; three idle
// times see the first one come.
constexpr auto kWatched = 6s;

TEST_F(X11Idle, NoSaverShowsWhileMpvPlaysAndTheNextIdleTimeAfterItBringsOne) {
  if (!haveMpv()) GTEST_SKIP() << "mpv is not installed";
  std::string clip = home_.path("film.mp4");
  ASSERT_TRUE(makeClip(clip, {.seconds = 2.0}));
  ASSERT_TRUE(startWatcher("2s")) << watcher_.errors();
  Player mpv(clip, "x11", env_);
  ASSERT_TRUE(mpv.waitFor("Disabling screensaver")) << mpv.log();
  EXPECT_TRUE(nothingWithin(kWatched, "a saver started while mpv played", [&] { return !watcher_.saverPids().empty(); }))
      << watcher_.errors();

  mpv.end();
  ASSERT_TRUE(watcher_.waitFor("idle: started the saver", 1, 30s)) << watcher_.errors();
  ASSERT_TRUE(waitForFrameAfter(frames_, 0)) << watcher_.errors();
}

class SwayPlayerHold : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveMpv()) GTEST_SKIP() << "mpv is not installed";
    if (!HeadlessCompositor::available(HeadlessCompositor::Kind::Sway)) GTEST_SKIP() << "sway is not installed";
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

  std::unique_ptr<HeadlessCompositor> compositor_;
  HostHome home_;
  QProcessEnvironment env_;
  std::string frames_;
  WatcherProcess watcher_;
};

TEST_F(SwayPlayerHold, NoSaverShowsWhileMpvPlaysAndTheNextIdleTimeAfterItBringsOne) {
  std::string clip = home_.path("film.mp4");
  ASSERT_TRUE(makeClip(clip, {.seconds = 2.0}));
  ASSERT_TRUE(watcher_.start({"--idle", "2s", "--frame-log", frames_}, env_) &&
              watcher_.waitFor("saverhost: idle watcher: shows the saver after"))
      << watcher_.errors();
  Player mpv(clip, "wlshm", env_);
  ASSERT_TRUE(mpv.waitFor("idle inhibitor")) << mpv.log() << compositor_->log();
  EXPECT_TRUE(nothingWithin(kWatched, "a saver started while mpv played", [&] { return !watcher_.saverPids().empty(); }))
      << watcher_.errors();

  mpv.end();
  ASSERT_TRUE(watcher_.waitFor("idle: started the saver", 1, 30s)) << watcher_.errors();
  ASSERT_TRUE(waitForFrameAfter(frames_, 0)) << watcher_.errors();
}

}  // namespace
}  // namespace mw::test
