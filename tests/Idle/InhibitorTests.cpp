// Programs that ask the session not to go idle keep the saver away: through the watcher's own
// org.freedesktop.ScreenSaver (served where nobody else serves it), whose inhibitor ends when its
// caller takes it back or leaves the bus, and through GNOME's session manager's idle flag.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

#include "ChildProcess.hpp"
#include "X11IdleFixture.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

uint inhibit(const QDBusConnection& bus, const QString& application, const QString& reason, QString* error = nullptr) {
  QDBusInterface screenSaver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", bus);
  QDBusReply<uint> reply = screenSaver.call("Inhibit", application, reason);
  if (error) *error = reply.error().message();
  return reply.isValid() ? reply.value() : 0;
}

TEST_F(X11Idle, AnInhibitorKeepsTheSaverAwayAndTakingItBackBringsItBack) {
  ASSERT_TRUE(startWatcher("2s")) << watcher_.errors();
  auto bus = QDBusConnection::sessionBus();
  QString error;
  uint cookie = inhibit(bus, "film player", "playing a film", &error);
  ASSERT_NE(cookie, 0u) << error.toStdString();
  ASSERT_TRUE(watcher_.waitFor("idle, but film player (playing a film) keeps the saver away")) << watcher_.errors();
  EXPECT_TRUE(watcher_.saverPids().empty()) << watcher_.errors();

  // Another program cannot take it back.
  auto other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "another-program");
  QDBusInterface screenSaverAsOther("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", other);
  EXPECT_FALSE(QDBusReply<void>(screenSaverAsOther.call("UnInhibit", cookie)).isValid());
  QDBusConnection::disconnectFromBus("another-program");

  auto released = Clock::now();
  QDBusInterface screenSaver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", bus);
  ASSERT_TRUE(QDBusReply<void>(screenSaver.call("UnInhibit", cookie)).isValid());
  ASSERT_TRUE(watcher_.waitFor("film player (playing a film) took back its request")) << watcher_.errors();
  ASSERT_TRUE(watcher_.waitFor("nothing keeps the saver away any more: the idle time counts again from now")) << watcher_.errors();
  ASSERT_TRUE(waitForFrameAfter(frames_, 0)) << watcher_.errors();
  EXPECT_GE(*firstFrameAfter(frames_, 0) - monotonicSeconds(released), 2.0) << "the idle time did not count afresh";
  QDBusReply<bool> active = screenSaver.call("GetActive");
  EXPECT_TRUE(active.isValid() && active.value());
}

// Run by the next test as a child process: holds an inhibitor until it is killed.
TEST(IdleInhibitorChild, HoldsAnInhibitorUntilKilled) {
  if (childRole() != "inhibitor") GTEST_SKIP() << "runs only as a child of another test";
  ASSERT_NE(inhibit(QDBusConnection::sessionBus(), "video call", "in a call"), 0u);
  std::printf("INHIBITING\n");
  std::fflush(stdout);
  spin(120s);
}

TEST_F(X11Idle, TheWatchersScreenSaverServiceDropsTheInhibitorOfACallerThatDies) {
  ASSERT_TRUE(startWatcher("2s")) << watcher_.errors();
  QProcess caller;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert(kChildRoleVariable, "inhibitor");
  caller.setProcessEnvironment(env);
  caller.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=IdleInhibitorChild.*"});
  ASSERT_TRUE(caller.waitForStarted());
  // A child test process takes its time to start on a busy machine: input keeps the idle time from
  // running out until its request holds, so that the idle time that follows meets the request.
  auto nextInput = Clock::now();
  ASSERT_TRUE(waitUntil(
      [&] {
        if (Clock::now() >= nextInput) {
          input();
          nextInput = Clock::now() + 500ms;
        }
        return watcher_.count("video call (in a call) asks that the saver stay away") > 0 || caller.state() != QProcess::Running;
      },
      60s))
      << watcher_.errors();
  ASSERT_EQ(watcher_.count("idle: started the saver"), 0) << watcher_.errors();
  ASSERT_TRUE(watcher_.waitFor("idle, but video call (in a call) keeps the saver away")) << watcher_.errors();

  auto died = Clock::now();
  ::kill(static_cast<pid_t>(caller.processId()), SIGKILL);
  caller.waitForFinished(10000);
  ASSERT_TRUE(watcher_.waitFor("video call (in a call) left the session bus: its request ends")) << watcher_.errors();
  ASSERT_TRUE(waitForFrameAfter(frames_, 0)) << watcher_.errors();
  EXPECT_GE(*firstFrameAfter(frames_, 0) - monotonicSeconds(died), 2.0);
}

}  // namespace
}  // namespace mw::test
