// The idle watcher under GNOME's compositor, a headless mutter of the test's own on the test's
// session bus (what every session shares is in IdleInEachSessionTests.cpp): it keeps the saver
// away while the session manager's idle inhibit flag is set (mutter's monitor honours the flag
// too, and fires no idle watch meanwhile). gnome-session itself needs a whole GNOME
// session, so a small object of the test serves its InhibitedActions property and the signal that
// tells its changes, as mutter and the watcher read them.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

#include "HeadlessMutter.hpp"
#include "WatcherProcess.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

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
