// The idle watcher on an X server of the test's own (Xvfb; what every session shares is in
// IdleInEachSessionTests.cpp): SIGTERM or SIGHUP ends watcher and saver with status 0; a crashed
// saver is logged and shown again while the session stays idle, and crashes make it back off; a
// second watcher, or another screen saver, makes it refuse in one line.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "X11IdleFixture.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

// A session that ends hangs up its processes: the watcher must not leave its saver behind then.
TEST_F(X11Idle, SigtermOrSighupWhileTheSaverShowsEndsBothWithStatusZero) {
  for (auto [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGHUP, "SIGHUP"}}) {
    SCOPED_TRACE(name);
    std::string frames = home_.path(std::string("frames-") + name);
    WatcherProcess watcher;
    ASSERT_TRUE(watcher.start({"--idle", "2s", "--frame-log", frames}, env_) &&
                watcher.waitFor("saverhost: idle watcher: shows the saver after"))
        << watcher.errors();
    ASSERT_TRUE(waitForFrameAfter(frames, 0)) << watcher.errors();
    auto pids = watcher.saverPids();
    ASSERT_EQ(pids.size(), 1u);
    ::kill(static_cast<pid_t>(watcher.pid()), signal);
    EXPECT_EQ(watcher.finish(), 0) << watcher.errors();
    EXPECT_NE(watcher.errors().find("the saver (pid " + std::to_string(pids[0]) + ") ended with status 0"),
              std::string::npos)
        << watcher.errors();
    EXPECT_NE(::kill(pids[0], 0), 0) << "the saver outlived its watcher";
    // Idle again for the next watcher.
    input();
  }
}

// Nobody touches the machine after a crash, so no new idle comes: the watcher shows the saver
// again by itself while the session stays idle, until the back-off.
TEST_F(X11Idle, ACrashedSaverShowsAgainWhileIdleAndThreeInAMinuteMakeItBackOff) {
  ASSERT_TRUE(startWatcher("2s")) << watcher_.errors();
  for (int crash = 1; crash <= 3; ++crash) {
    ASSERT_TRUE(watcher_.waitFor("started the saver", crash)) << watcher_.errors();
    pid_t saver = watcher_.saverPids().back();
    ASSERT_TRUE(watcher_.waitFor("saverhost: started 1 full-screen view", crash)) << watcher_.errors();
    ::kill(saver, SIGKILL);
    std::string line = "the saver (pid " + std::to_string(saver) + ") was killed by signal 9 on its own: ";
    ASSERT_TRUE(watcher_.waitFor(line)) << watcher_.errors();
    EXPECT_TRUE(watcher_.running());
    if (crash < 3) {
      EXPECT_EQ(watcher_.count(line + "it shows again while the session stays idle"), 1) << watcher_.errors();
      ASSERT_TRUE(watcher_.waitFor("still idle after the saver crashed: started the saver", crash)) << watcher_.errors();
    } else {
      EXPECT_EQ(watcher_.count(line + "3 crashes within a minute, so no saver until "), 1) << watcher_.errors();
    }
  }
  EXPECT_EQ(watcher_.count("still idle after the saver crashed: started the saver"), 2) << watcher_.errors();
  // In the back-off, a new idle shows nothing either.
  input();
  ASSERT_TRUE(watcher_.waitFor("idle, but the saver crashed too often: it shows again from ")) << watcher_.errors();
  EXPECT_EQ(watcher_.saverPids().size(), 3u) << watcher_.errors();
  EXPECT_TRUE(watcher_.running());
}

TEST_F(X11Idle, ASecondWatcherInTheSessionRefusesInOneLine) {
  ASSERT_TRUE(startWatcher("10m")) << watcher_.errors();
  auto second = runHost({"--idle", "1s"}, env_);
  EXPECT_EQ(second.status, 69);
  ASSERT_EQ(second.errorLines.size(), 1u) << second.errors;
  EXPECT_EQ(second.errorLines[0], "saverhost: an idle watcher already runs in this session: saverhost (pid " +
                                      std::to_string(watcher_.pid()) + ")");
  EXPECT_TRUE(watcher_.running());
}

TEST_F(X11Idle, AnotherScreenSaverServiceMakesItRefuseUnlessToldToRunBesideIt) {
  auto bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.isConnected());
  ASSERT_EQ(bus.interface()->registerService("org.freedesktop.ScreenSaver").value(), QDBusConnectionInterface::ServiceRegistered);
  auto refused = runHost({"--idle", "1s"}, env_);
  EXPECT_EQ(refused.status, 69);
  ASSERT_EQ(refused.errorLines.size(), 1u) << refused.errors;
  EXPECT_EQ(refused.errorLines[0].rfind("saverhost: another screen saver already runs in this session (org.freedesktop.ScreenSaver, served by ", 0), 0u)
      << refused.errors;
  EXPECT_NE(refused.errorLines[0].find("(pid " + std::to_string(::getpid()) + ")); run with --beside-other-saver"), std::string::npos)
      << refused.errors;

  ASSERT_TRUE(startWatcher("2s", {"--beside-other-saver"})) << watcher_.errors();
  EXPECT_EQ(watcher_.count("serving org.freedesktop.ScreenSaver"), 0) << watcher_.errors();
  ASSERT_TRUE(waitForFrameAfter(frames_, 0)) << watcher_.errors();
}

TEST_F(X11Idle, XScreenSaverMakesItRefuse) {
  if (run("command -v xscreensaver >/dev/null") != 0) GTEST_SKIP() << "xscreensaver is not installed";
  // XScreenSaver refuses to run as root: then it runs as "nobody", in a home of its own.
  TempDir xsHome;
  xsHome.write(".xscreensaver", "mode: off\ntimeout: 0:30:00\nlock: False\nsplash: False\n");
  std::string asUser;
  if (::geteuid() == 0) {
    ASSERT_EQ(run("chown -R 65534:65534 '" + xsHome.path() + "'"), 0);
    asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups -- ";
  }
  QProcess daemon;
  auto env = env_;
  env.insert("HOME", QString::fromStdString(xsHome.path()));
  daemon.setProcessEnvironment(env);
  daemon.setProcessChannelMode(QProcess::MergedChannels);
  daemon.start("sh", {"-c", QString::fromStdString("exec " + asUser + "xscreensaver -no-splash -verbose")});
  ASSERT_TRUE(daemon.waitForStarted());
  // XScreenSaver is up once it answers its own command.
  ASSERT_TRUE(waitUntil([&] { return run(asUser + "env DISPLAY=" + display_.name() + " xscreensaver-command -version >/dev/null 2>&1") == 0; },
                        30s));
  auto refused = runHost({"--idle", "1s"}, env_);
  daemon.terminate();
  daemon.waitForFinished(5000);
  EXPECT_EQ(refused.status, 69);
  ASSERT_EQ(refused.errorLines.size(), 1u) << refused.errors;
  EXPECT_EQ(refused.errorLines[0].rfind("saverhost: another screen saver already runs in this session (XScreenSaver ", 0), 0u)
      << refused.errors;
}

}  // namespace
}  // namespace mw::test
