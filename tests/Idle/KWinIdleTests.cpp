// The idle watcher under KDE's compositor, a kwin_wayland --virtual of the test's own on the test's
// session bus: it waits on ext-idle-notify-v1, the saver shows after the idle time and not before,
// input ends it, and the next idle time brings a new one. KWin's headless session has no input
// device and gives clients no virtual keyboard or pointer, so the input comes through KDE's
// fake-input protocol (mw-test-fake-input), which KWin offers only to programs whose desktop entry
// asks for it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "WatcherProcess.hpp"

namespace mw::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kFakeInput = MW_BUILD_DIR "/tests/mw-test-fake-input";

// kwin_wayland --virtual with a runtime folder of its own.
class HeadlessKWin {
 public:
  HeadlessKWin() {
    fs::permissions(runtime_.path(), fs::perms::owner_all);
    // Debian gives kwin_wayland a file capability (to raise its own limits), and a container that
    // may not grant it refuses to run the file at all: a copy, without the capability, runs.
    std::string program = runtime_.path() + "/kwin_wayland";
    std::error_code ec;
    fs::copy_file("/usr/bin/kwin_wayland", program, ec);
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
    ready_ = waitUntil([&] { return fs::exists(socket()) || process_.state() == QProcess::NotRunning; }, 30s) &&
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

TEST(KWinIdle, ExtIdleNotifyBringsTheSaverAndInputEndsIt) {
  if (!fs::exists("/usr/bin/kwin_wayland")) GTEST_SKIP() << "kwin_wayland (Debian package kwin-wayland) is not installed";
  HeadlessKWin kwin;
  ASSERT_TRUE(kwin.ok()) << kwin.log();
  HostHome home;
  ASSERT_FALSE(home.pickWhiteClip().empty());
  auto env = home.environment();
  kwin.applyTo(env);
  std::string frames = home.path("frames");

  WatcherProcess watcher;
  auto begun = Clock::now();
  ASSERT_TRUE(watcher.start({"--idle", "3s", "--frame-log", frames}, env));
  ASSERT_TRUE(watcher.waitFor("saverhost: idle watcher: shows the saver after 3 seconds")) << watcher.errors();
  EXPECT_NE(watcher.errors().find("idle source: ext-idle-notify-v1 (Wayland compositor \"" + kwin.socket() + "\")"),
            std::string::npos)
      << watcher.errors();
  ASSERT_TRUE(waitForFrameAfter(frames, 0)) << watcher.errors() << kwin.log();
  EXPECT_GE(*firstFrameAfter(frames, 0) - monotonicSeconds(begun), 3.0) << "the saver came before the idle time";

  auto touched = Clock::now();
  ASSERT_EQ(kwin.input(), 0);
  ASSERT_NO_FATAL_FAILURE(expectInputEndsTheSaverAndIdleBringsItBack(watcher, frames, touched));
  EXPECT_TRUE(watcher.running());
}

}  // namespace
}  // namespace mw::test
