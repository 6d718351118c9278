// GNOME's compositor for the Idle suite: a headless mutter of the test's own on the test's session
// bus, and input into it as a remote-desktop client gives it.
#pragma once
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>
#include <string>

#include "TestSupport.hpp"

namespace mw::test {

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
        std::chrono::seconds(30));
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

}  // namespace mw::test
