// The idle watcher beside the desktop's own screen shield and lock, which come first: when the
// shield comes up the saver stops, no saver shows while it is up (however long the session idles),
// and once it is gone the next saver comes only after a fresh idle period. Under a real headless
// GNOME Shell (its ScreenShield, brought up and locked through its own bus methods, as its session
// does), beside a screen locker that serves org.freedesktop.ScreenSaver as KDE's does (a small
// object of the test's, on an X session of the test's own), and beside XScreenSaver's daemon.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>

#include "ChildProcess.hpp"
#include "HeadlessGnomeShell.hpp"
#include "PrivateSessionBus.hpp"
#include "WatcherProcess.hpp"
#include "X11IdleFixture.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

class GnomeShellShield : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (HeadlessGnomeShell::available()) shell_ = new HeadlessGnomeShell();
  }
  static void TearDownTestSuite() {
    delete shell_;
    shell_ = nullptr;
  }
  void SetUp() override {
    if (!shell_) GTEST_SKIP() << "gnome-shell is not installed";
    ASSERT_TRUE(shell_->ok()) << shell_->whyNot();
    if (!shell_->hasShield())
      GTEST_SKIP() << "gnome-shell made no screen shield: this machine has no /run/systemd/seats";
    ASSERT_FALSE(home_.pickWhiteClip().empty());
    env_ = home_.environment();
    env_.remove("QT_QPA_PLATFORM");
    shell_->applyTo(env_);
    frames_ = home_.path("frames");
  }
  // A method of the Shell's shield, as GNOME's session and settings call it.
  static bool shield(const char* method, const QVariantList& arguments = {}) {
    auto call = QDBusMessage::createMethodCall("org.gnome.Shell.ScreenShield", "/org/gnome/ScreenSaver",
                                               "org.gnome.ScreenSaver", method);
    call.setArguments(arguments);
    return shell_->sessionBus().call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
  }

  static HeadlessGnomeShell* shell_;
  HostHome home_;
  QProcessEnvironment env_;
  std::string frames_;
  WatcherProcess watcher_;
};

HeadlessGnomeShell* GnomeShellShield::shell_ = nullptr;

// The shield stops the saver; once it is gone the idle time counts afresh; the lock stops the next
// saver, and input and a whole idle time behind the lock bring none.
TEST_F(GnomeShellShield, TheShieldAndTheLockComeFirst) {
  ShellInput input(*shell_);
  ASSERT_TRUE(input.ok()) << input.error();
  ASSERT_TRUE(watcher_.start({"--idle", "2s", "--beside-other-saver", "--frame-log", frames_}, env_));
  ASSERT_TRUE(watcher_.waitFor("idle: started the saver")) << watcher_.errors();
  ASSERT_TRUE(waitForFrameAfter(frames_, 0)) << watcher_.errors();

  ASSERT_TRUE(shield("SetActive", {true}));
  auto first = watcher_.saverPids().at(0);
  ASSERT_TRUE(watcher_.waitFor("GNOME Shell's screen shield (org.gnome.Shell.ScreenShield) came up: stopping the saver"))
      << watcher_.errors();
  ASSERT_TRUE(watcher_.waitFor("the saver (pid " + std::to_string(first) + ") ended with status 0")) << watcher_.errors();

  // The user comes back: a key lifts a shield that does not lock. The idle time counts from then.
  double gone = monotonicSeconds(Clock::now());
  ASSERT_TRUE(input.key(30));
  ASSERT_TRUE(watcher_.waitFor("the desktop's shield is gone")) << watcher_.errors();
  ASSERT_TRUE(watcher_.waitFor("idle: started the saver", 2)) << watcher_.errors();
  ASSERT_TRUE(waitForFrameAfter(frames_, gone)) << watcher_.errors();
  EXPECT_GE(*firstFrameAfter(frames_, gone) - gone, 2.0) << "the saver came back before a fresh idle time";

  ASSERT_TRUE(shield("Lock"));
  ASSERT_TRUE(watcher_.waitFor("came up: stopping the saver", 2)) << watcher_.errors();
  ASSERT_TRUE(watcher_.waitFor("the saver (pid " + std::to_string(watcher_.saverPids().at(1)) + ") ended with status 0"))
      << watcher_.errors();
  // A key at the lock screen, then a whole idle time: the watcher sees the session idle again and
  // shows nothing over the lock.
  ASSERT_TRUE(input.key(30));
  ASSERT_TRUE(watcher_.waitFor("is up: no saver over it")) << watcher_.errors();
  EXPECT_EQ(watcher_.saverPids().size(), 2u) << watcher_.errors();
}

// A screen locker's org.freedesktop.ScreenSaver as KDE's serves it: GetActive, ActiveChanged.
class LockerObject : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
 public:
  explicit LockerObject(QDBusConnection bus) : bus_(std::move(bus)) {}
  void setActive(bool active) {
    active_ = active;
    auto signal = QDBusMessage::createSignal("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged");
    signal << active;
    bus_.send(signal);
  }
 public slots:
  Q_SCRIPTABLE bool GetActive() { return active_; }

 private:
  QDBusConnection bus_;
  bool active_ = false;
};

// On a session bus of the test's own: another watcher on the shared bus would take the locker
// for its desktop's too.
class LockerShield : public X11Idle {
 protected:
  void SetUp() override {
    X11Idle::SetUp();
    if (HasFatalFailure()) return;
    // The private bus names itself in this process's environment: the tests after this one get
    // the session's own bus back.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    keptAddress_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address ? address : "");
    bus_ = std::make_unique<PrivateSessionBus>();
    ASSERT_TRUE(bus_->ok());
    env_.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus_->address()));
    connection_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QString::fromStdString(bus_->address()), "locker"));
    locker_ = std::make_unique<LockerObject>(*connection_);
    ASSERT_TRUE(connection_->registerObject("/org/freedesktop/ScreenSaver", locker_.get(), QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(connection_->registerService("org.freedesktop.ScreenSaver"));
  }
  void TearDown() override {
    locker_.reset();
    connection_.reset();
    QDBusConnection::disconnectFromBus("locker");
    bus_.reset();
    keptAddress_.reset();
  }
  std::unique_ptr<ScopedEnv> keptAddress_;
  std::unique_ptr<PrivateSessionBus> bus_;
  std::unique_ptr<QDBusConnection> connection_;
  std::unique_ptr<LockerObject> locker_;
};

TEST_F(LockerShield, TheLockStopsTheSaverAndKeepsItAwayUntilItIsGoneAndIdleAgain) {
  ASSERT_TRUE(startWatcher("2s", {"--beside-other-saver"})) << watcher_.errors();
  ASSERT_TRUE(watcher_.waitFor("idle: started the saver")) << watcher_.errors();
  ASSERT_TRUE(waitForFrameAfter(frames_, 0)) << watcher_.errors();

  locker_->setActive(true);
  ASSERT_TRUE(watcher_.waitFor("the desktop's screen saver (org.freedesktop.ScreenSaver) came up: stopping the saver"))
      << watcher_.errors();
  ASSERT_TRUE(watcher_.waitFor("the saver (pid " + std::to_string(watcher_.saverPids().at(0)) + ") ended with status 0"))
      << watcher_.errors();
  // Input at the lock, then a whole idle time: nothing over the lock.
  ASSERT_NO_FATAL_FAILURE(input());
  ASSERT_TRUE(watcher_.waitFor("is up: no saver over it")) << watcher_.errors();
  EXPECT_EQ(watcher_.saverPids().size(), 1u) << watcher_.errors();

  double gone = monotonicSeconds(Clock::now());
  locker_->setActive(false);
  ASSERT_TRUE(watcher_.waitFor("the desktop's shield is gone")) << watcher_.errors();
  ASSERT_TRUE(watcher_.waitFor("idle: started the saver", 2)) << watcher_.errors();
  ASSERT_TRUE(waitForFrameAfter(frames_, gone)) << watcher_.errors();
  EXPECT_GE(*firstFrameAfter(frames_, gone) - gone, 2.0) << "the saver came back before a fresh idle time";
}

// A lock that is already up when the watcher starts counts from the start.
TEST_F(LockerShield, ALockAlreadyUpAtTheStartKeepsTheSaverAway) {
  locker_->setActive(true);
  ASSERT_TRUE(startWatcher("2s", {"--beside-other-saver"})) << watcher_.errors();
  ASSERT_TRUE(watcher_.waitFor("is up: no saver over it")) << watcher_.errors();
  EXPECT_TRUE(watcher_.saverPids().empty()) << watcher_.errors();
}

// XScreenSaver's daemon on the test's X display, as a user who runs it beside the watcher: its
// blank stops the saver, and once it is gone the next saver waits a fresh idle time.
TEST_F(X11Idle, XScreenSaversBlankComesFirst) {
  for (const char* program : {"xscreensaver", "xscreensaver-command"})
    if (findProgram(program).empty()) GTEST_SKIP() << program << " is not installed";
  // XScreenSaver refuses to run as root: then it runs as "nobody", in a home of its own.
  TempDir xsHome;
  xsHome.write(".xscreensaver", "mode: blank\ntimeout: 0:30:00\nlock: False\nsplash: False\n");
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
  daemon.start("sh", {"-c", QString::fromStdString("exec " + asUser + "xscreensaver -no-splash")});
  ASSERT_TRUE(daemon.waitForStarted());
  auto command = [&](const std::string& what) {
    return run(asUser + "env DISPLAY=" + display_.name() + " xscreensaver-command " + what + " >/dev/null 2>&1");
  };
  // Up once it answers its own command.
  ASSERT_TRUE(waitUntil([&] { return command("-version") == 0; }, 30s));

  ASSERT_TRUE(startWatcher("2s", {"--beside-other-saver"})) << watcher_.errors();
  ASSERT_TRUE(watcher_.waitFor("idle: started the saver")) << watcher_.errors();
  ASSERT_TRUE(waitForFrameAfter(frames_, 0)) << watcher_.errors();
  ASSERT_EQ(command("-activate"), 0);
  ASSERT_TRUE(watcher_.waitFor("XScreenSaver's blank or lock (XScreenSaver) came up: stopping the saver")) << watcher_.errors();
  ASSERT_TRUE(watcher_.waitFor("the saver (pid " + std::to_string(watcher_.saverPids().at(0)) + ") ended with status 0"))
      << watcher_.errors();
  double gone = monotonicSeconds(Clock::now());
  ASSERT_EQ(command("-deactivate"), 0);
  ASSERT_TRUE(watcher_.waitFor("the desktop's shield is gone")) << watcher_.errors();
  ASSERT_TRUE(watcher_.waitFor("idle: started the saver", 2)) << watcher_.errors();
  ASSERT_TRUE(waitForFrameAfter(frames_, gone)) << watcher_.errors();
  EXPECT_GE(*firstFrameAfter(frames_, gone) - gone, 2.0) << "the saver came back before a fresh idle time";
  watcher_.process().terminate();
  EXPECT_EQ(watcher_.finish(), 0) << watcher_.errors();
  daemon.terminate();
  daemon.waitForFinished(5000);
}

}  // namespace
}  // namespace mw::test

#include "DesktopShieldTests.moc"
