// KDE's compositor for the Idle suite: a kwin_wayland --virtual of the test's own on the test's
// session bus. KWin's headless session has no input device and gives clients no virtual keyboard
// or pointer, so the input comes through KDE's fake-input protocol (mw-test-fake-input), which
// KWin offers only to programs whose desktop entry asks for it.
#pragma once
#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>
#include <string>

#include "TestSupport.hpp"

namespace mw::test {

inline const std::string kFakeInput = MW_BUILD_DIR "/tests/mw-test-fake-input";

// kwin_wayland --virtual with a runtime folder of its own.
class HeadlessKWin {
 public:
  HeadlessKWin() {
    std::filesystem::permissions(runtime_.path(), std::filesystem::perms::owner_all);
    // Debian gives kwin_wayland a file capability (to raise its own limits), and a container that
    // may not grant it refuses to run the file at all: a copy, without the capability, runs.
    std::string program = runtime_.path() + "/kwin_wayland";
    std::error_code ec;
    std::filesystem::copy_file("/usr/bin/kwin_wayland", program, ec);
    if (ec) return;
    data_.write("applications/mw-test-fake-input.desktop",
                "[Desktop Entry]\nType=Application\nName=Mirawall test input\nNoDisplay=true\nExec=" + kFakeInput +
                    "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n");
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.path()));
    env.insert("XDG_DATA_HOME", QString::fromStdString(data_.path()));
    env.insert("XDG_CACHE_HOME", QString::fromStdString(data_.path() + "/cache"));
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QString::fromStdString(program), {"--virtual", "--no-lockscreen", "--no-global-shortcuts", "--socket",
                                                      "kwin-test", "--width", "640", "--height", "480"});
    if (!process_.waitForStarted(10000)) return;
    ready_ = waitUntil([&] { return std::filesystem::exists(socket()) || process_.state() == QProcess::NotRunning; }, std::chrono::seconds(30)) &&
             process_.state() == QProcess::Running;
  }
  ~HeadlessKWin() {
    process_.terminate();
    if (!process_.waitForFinished(10000)) process_.kill();
    process_.waitForFinished(5000);
  }
  bool ok() const { return ready_; }
  std::string socket() const { return runtime_.path() + "/kwin-test"; }
  std::string log() { return process_.readAll().toStdString(); }
  void applyTo(QProcessEnvironment& env) const {
    env.insert("WAYLAND_DISPLAY", QString::fromStdString(socket()));
    env.remove("DISPLAY");
    env.remove("QT_QPA_PLATFORM");
  }
  int input() const { return run("WAYLAND_DISPLAY='" + socket() + "' '" + kFakeInput + "'"); }

 private:
  TempDir runtime_, data_;
  QProcess process_;
  bool ready_ = false;
};

}  // namespace mw::test
