// The idle watcher under GNOME's compositor, a headless mutter of the test's own on the test's
// session bus: it waits on org.gnome.Mutter.IdleMonitor, shows the saver on mutter's Wayland
// display after the idle time, ends it at input (from mutter's own remote-desktop input), and
// keeps it away while the session manager's idle inhibit flag is set (mutter's monitor honours
// the flag too, and fires no idle watch meanwhile). gnome-session itself needs a whole GNOME
// session, so a small object of the test serves its InhibitedActions property and the signal that
// tells its changes, as mutter and the watcher read them.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <filesystem>

#include "WatcherProcess.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

// mutter --headless --wayland on the test's session bus, with a runtime folder of its own.
class HeadlessMutter {
 public:
  HeadlessMutter() {
    std::filesystem::permissions(runtime_.path(), std::filesystem::perms::owner_all);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.path()));
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start("mutter", {"--headless", "--wayland", "--no-x11", "--virtual-monitor", "640x480"});
    if (!process_.waitForStarted(10000)) return;
    auto bus = QDBusConnection::sessionBus();
    // Up once it serves its idle monitor and its display socket exists.
    ready_ = waitUntil(
        [&] {
          return bus.interface()->isServiceRegistered("org.gnome.Mutter.IdleMonitor").value() &&
                 bus.interface()->isServiceRegistered("org.gnome.Mutter.RemoteDesktop").value() &&
                 std::filesystem::exists(socket());
        },
        30s);
  }
  ~HeadlessMutter() {
    process_.terminate();
    if (!process_.waitForFinished(10000)) process_.kill();
    process_.waitForFinished(5000);
  }
  bool ok() const { return ready_; }
  std::string socket() const { return runtime_.path() + "/wayland-0"; }
  std::string log() { return process_.readAll().toStdString(); }
  void applyTo(QProcessEnvironment& env) const {
    env.insert("WAYLAND_DISPLAY", QString::fromStdString(socket()));
    env.remove("DISPLAY");
  }

 private:
  TempDir runtime_;
  QProcess process_;
  bool ready_ = false;
};

// Input into mutter as a remote-desktop client gives it: a session of this test's bus connection.
class RemoteInput {
 public:
  RemoteInput() {
    // Plain calls: a QDBusInterface keeps what it introspects for the life of the process.
    auto create = QDBusMessage::createMethodCall("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                                 "org.gnome.Mutter.RemoteDesktop", "CreateSession");
    QDBusReply<QDBusObjectPath> session = QDBusConnection::sessionBus().call(create, QDBus::Block, 10000);
    if (!session.isValid()) {
      error_ = session.error().message().toStdString();
      return;
    }
    session_ = session.value().path();
    QDBusReply<void> started = call("Start", {});
    if (!started.isValid()) error_ = started.error().message().toStdString();
  }
  ~RemoteInput() {
    if (!session_.isEmpty()) call("Stop", {});
  }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  bool key() {
    // 30: the A key.
    return QDBusReply<void>(call("NotifyKeyboardKeycode", {30u, true})).isValid() &&
           QDBusReply<void>(call("NotifyKeyboardKeycode", {30u, false})).isValid();
  }

 private:
  QDBusMessage call(const char* method, const QVariantList& arguments) {
    auto message = QDBusMessage::createMethodCall("org.gnome.Mutter.RemoteDesktop", session_,
                                                  "org.gnome.Mutter.RemoteDesktop.Session", method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
  }
  QString session_;
  std::string error_;
};

// gnome-session's InhibitedActions property, and its change signal, on a connection of its own.
class SessionManagerObject : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")
  Q_PROPERTY(uint InhibitedActions READ inhibitedActions)
 public:
  explicit SessionManagerObject(QDBusConnection bus) : bus_(std::move(bus)) {}
  uint inhibitedActions() const { return flags_; }
  void setInhibitedActions(uint flags) {
    flags_ = flags;
    auto signal = QDBusMessage::createSignal("/org/gnome/SessionManager", "org.freedesktop.DBus.Properties", "PropertiesChanged");
    signal << QString("org.gnome.SessionManager") << QVariantMap{{"InhibitedActions", QVariant::fromValue(flags)}} << QStringList();
    bus_.send(signal);
  }

 private:
  QDBusConnection bus_;
  uint flags_ = 0;
};

class GnomeIdle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run("command -v mutter >/dev/null") != 0) GTEST_SKIP() << "mutter is not installed";
    ASSERT_TRUE(mutter_.ok()) << mutter_.log();
    ASSERT_FALSE(home_.pickWhiteClip().empty());
    env_ = home_.environment();
    mutter_.applyTo(env_);
    env_.insert("QT_QPA_PLATFORM", "wayland");
    frames_ = home_.path("frames");
  }
  bool startWatcher(const std::string& time) {
    return watcher_.start({"--idle", time, "--frame-log", frames_}, env_) &&
           watcher_.waitFor("saverhost: idle watcher: shows the saver after");
  }

  HeadlessMutter mutter_;
  HostHome home_;
  QProcessEnvironment env_;
  std::string frames_;
  WatcherProcess watcher_;
};

TEST_F(GnomeIdle, MuttersIdleMonitorBringsTheSaverAndInputEndsIt) {
  RemoteInput input;
  ASSERT_TRUE(input.ok()) << input.error();
  auto begun = Clock::now();
  ASSERT_TRUE(startWatcher("3s")) << watcher_.errors();
  EXPECT_NE(watcher_.errors().find("idle source: org.gnome.Mutter.IdleMonitor (GNOME, on the session bus)"), std::string::npos)
      << watcher_.errors();
  ASSERT_TRUE(waitForFrameAfter(frames_, 0)) << watcher_.errors();
  EXPECT_GE(*firstFrameAfter(frames_, 0) - monotonicSeconds(begun), 3.0) << "the saver came before the idle time";

  auto touched = Clock::now();
  ASSERT_TRUE(input.key());
  ASSERT_NO_FATAL_FAILURE(expectInputEndsTheSaverAndIdleBringsItBack(watcher_, frames_, touched));
  EXPECT_TRUE(watcher_.running());
}

TEST_F(GnomeIdle, TheSessionManagersIdleFlagKeepsTheSaverAway) {
  auto managerBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "session-manager");
  SessionManagerObject manager(managerBus);
  ASSERT_TRUE(managerBus.registerObject("/org/gnome/SessionManager", &manager, QDBusConnection::ExportAllProperties));
  ASSERT_TRUE(managerBus.registerService("org.gnome.SessionManager"));
  // A film player asked gnome-session to keep the session from going idle (8) and from suspending (4).
  manager.setInhibitedActions(8 | 4);

  ASSERT_TRUE(startWatcher("2s")) << watcher_.errors();
  // Until mutter's own clock says the session has been idle well past the idle time.
  auto idleTime = [] {
    auto get = QDBusMessage::createMethodCall("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                                              "org.gnome.Mutter.IdleMonitor", "GetIdletime");
    QDBusReply<qulonglong> reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 10000);
    return reply.isValid() ? reply.value() : 0;
  };
  qulonglong from = idleTime();
  ASSERT_TRUE(waitUntil([&] { return idleTime() >= from + 3000; }, 30s));
  watcher_.waitFor("keeps the saver away", 1, 100ms);
  EXPECT_TRUE(watcher_.saverPids().empty()) << watcher_.errors();

  // Suspending stays inhibited, idling no longer: the saver comes.
  auto released = Clock::now();
  manager.setInhibitedActions(4);
  ASSERT_TRUE(watcher_.waitFor("started the saver")) << watcher_.errors();
  ASSERT_TRUE(waitForFrameAfter(frames_, monotonicSeconds(released))) << watcher_.errors();
  managerBus.unregisterService("org.gnome.SessionManager");
  QDBusConnection::disconnectFromBus("session-manager");
}

}  // namespace
}  // namespace mw::test

#include "GnomeIdleTests.moc"
