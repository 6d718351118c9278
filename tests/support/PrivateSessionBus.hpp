// A D-Bus session bus of the test process's own: a dbus-daemon that lives as long as the object,
// its address put into DBUS_SESSION_BUS_ADDRESS so that this process (on its first use of the bus)
// and every process it starts use it. Suites that post the screen saver's stop notification use it
// so that they never end the processes of other suites that share the outer session bus.
#pragma once
#include <QProcess>
#include <QString>
#include <cstdlib>
#include <string>

namespace mw::test {

class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                          QStringLiteral("--print-address=1")});
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    daemon_.start();
    if (!daemon_.waitForStarted(10000)) return;
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
    }
    address_ = daemon_.readLine().trimmed().toStdString();
    if (!address_.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateSessionBus() {
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) daemon_.kill();
    daemon_.waitForFinished(5000);
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  bool ok() const { return !address_.empty(); }
  const std::string& address() const { return address_; }

 private:
  QProcess daemon_;
  std::string address_;
};

}  // namespace mw::test
