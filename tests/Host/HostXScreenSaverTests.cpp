// saverhost as an XScreenSaver hack: XScreenSaver runs it in its own window on activation, the clip shows, and deactivation ends it by SIGTERM with status 0.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "ChildProcess.hpp"
#include "HostProcess.hpp"

namespace mw::test {
namespace {

// One test takes a real xscreensaver daemon through a whole cycle on a private display: it writes
// a wrapper script and a .xscreensaver file into a temporary home, starts the daemon, activates
// it, looks for a bright screen, deactivates it and reads the host's exit status from a file the
// wrapper leaves. The files must be complete and handed to the daemon's user before the daemon
// starts.
constexpr uid_t kNobody = 65534;

// XScreenSaver refuses to run as root; then the test runs it as the unprivileged "nobody".
std::vector<std::string> asUnprivilegedUser() {
  // Empty means the current user will do; the test checks for that, and as a command prefix it
  // adds nothing.
  if (::geteuid() != 0) return {};
  return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
}

// Each word ends in a space, so another command can be appended directly: {"setpriv", "--"} gives
// 'setpriv' '--' and a space. The words must hold no single quote themselves.
std::string shellCommand(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += "'" + w + "' ";
  return out;
}

TEST(HostUnderXScreenSaver, ActivationShowsTheClipAndDeactivationEndsTheHostWithStatusZero) {
  for (const char* program : {"xscreensaver", "xscreensaver-command"})
    if (findProgram(program).empty()) GTEST_SKIP() << program << " is not installed (Debian package xscreensaver)";
  auto user = asUnprivilegedUser();
  if (!user.empty() && findProgram("setpriv").empty()) GTEST_SKIP() << "running as root and setpriv is missing";
  if (!user.empty() && run(shellCommand(user) + "test -x '" + kHostPath + "' -a -r '" MW_BUNDLE_DIR "/Contents/Info.ini'") != 0)
    GTEST_SKIP() << "the unprivileged user cannot reach the built host and bundle";

  PrivateDisplay display(1280, 720);
  ASSERT_TRUE(display.ok());
  HostHome home;
  std::string clip = home.pickWhiteClip();
  ASSERT_FALSE(clip.empty());
  // The wrapper writes this last. Its trap makes the first wait return early with 128 plus the
  // signal number, 143 for SIGTERM, so a second wait collects the host's own status.
  std::string statusFile = home.path("host-status");
  // XScreenSaver signals the hack it started; the wrapper hands SIGTERM to the host and keeps its
  // exit status for the test.
  std::string wrapper = home.dir().write("hack.sh",
                                         "#!/bin/sh\n"
                                         "'" + kHostPath + "' '" MW_BUNDLE_DIR "' &\n"
                                         "pid=$!\n"
                                         "trap 'kill -TERM $pid' TERM\n"
                                         "wait $pid; status=$?\n"
                                         "if kill -0 $pid 2>/dev/null || [ $status -gt 128 ]; then wait $pid; status=$?; fi\n"
                                         "echo $status > '" + statusFile + "'\n");
  ::chmod(wrapper.c_str(), 0755);
  // The 30-minute timeout leaves activation to the commands below, and without a lock deactivation
  // needs no password.
  home.dir().write("home/.xscreensaver",
                   "mode: one\nselected: 0\ntimeout: 0:30:00\nlock: False\nsplash: False\nfade: False\n"
                   "unfade: False\ndpmsEnabled: False\nprograms: \"Mirawall\" " + wrapper + " \\n\n");
  if (!user.empty()) {
    ASSERT_EQ(run("chown -R " + std::to_string(kNobody) + ":" + std::to_string(kNobody) + " '" + home.dir().path() + "'"), 0);
  }

  auto env = home.environment();
  display.applyTo(env);
  QProcess daemon;
  daemon.setProcessEnvironment(env);
  daemon.setProcessChannelMode(QProcess::MergedChannels);
  std::vector<std::string> command = user;
  command.insert(command.end(), {findProgram("xscreensaver"), "-no-splash", "-verbose"});
  QStringList args;
  // QProcess takes the program apart from its arguments; command[0] is setpriv as root,
  // xscreensaver otherwise.
  for (size_t i = 1; i < command.size(); ++i) args << QString::fromStdString(command[i]);
  daemon.start(QString::fromStdString(command[0]), args);
  ASSERT_TRUE(daemon.waitForStarted(10000));

  auto xscreensaverCommand = [&](const char* what) {
    std::string line = "env DISPLAY=" + display.name() + " HOME='" + home.path("home") + "' " + shellCommand(user) +
                       "xscreensaver-command " + what + " >/dev/null 2>&1";
    return run(line);
  };
  // The daemon answers once it is up.
  EXPECT_TRUE(waitUntil([&] { return xscreensaverCommand("-activate") == 0; }, std::chrono::seconds(30)));
  // Nine tenths of the screen: 829440 of its 921600 pixels.
  EXPECT_TRUE(display.waitForBrightArea(home.dir(), 1280 * 720 * 9 / 10))
      << "the clip did not show\n" << daemon.readAll().toStdString();

  EXPECT_TRUE(waitUntil([&] { return xscreensaverCommand("-deactivate") == 0; }, std::chrono::seconds(30)));
  // The shell creates the file before echo fills it, so wait for a line rather than for the file.
  EXPECT_TRUE(waitUntil([&] { return !readLines(statusFile).empty(); }, std::chrono::seconds(30)))
      << daemon.readAll().toStdString();
  auto status = readLines(statusFile);
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.front(), "0") << daemon.readAll().toStdString();

  daemon.terminate();
  if (!daemon.waitForFinished(10000)) daemon.kill();
  daemon.waitForFinished(5000);
}

// xscreensaver-settings previews the chosen entry in a pane of its own window: it runs the entry's
// command line with the pane's window added (--root --window-id ID). The host draws into the
// pane, and ends when the settings close and the pane goes.
TEST(HostUnderXScreenSaver, TheSettingsPreviewTheEntryInTheirOwnWindow) {
  if (findProgram("xscreensaver-settings").empty()) GTEST_SKIP() << "xscreensaver-settings is not installed (Debian package xscreensaver)";
  auto user = asUnprivilegedUser();
  if (!user.empty() && findProgram("setpriv").empty()) GTEST_SKIP() << "running as root and setpriv is missing";
  if (!user.empty() && run(shellCommand(user) + "test -x '" + kHostPath + "' -a -r '" MW_BUNDLE_DIR "/Contents/Info.ini'") != 0)
    GTEST_SKIP() << "the unprivileged user cannot reach the built host and bundle";

  PrivateDisplay display(1280, 720);
  ASSERT_TRUE(display.ok());
  HostHome home;
  ASSERT_FALSE(home.pickWhiteClip().empty());
  home.dir().write("home/.xscreensaver", "mode: one\nselected: 0\nlock: False\nprograms: \"Mirawall\" " + kHostPath + " --root \\n\n");
  if (!user.empty()) {
    ASSERT_EQ(run("chown -R " + std::to_string(kNobody) + ":" + std::to_string(kNobody) + " '" + home.dir().path() + "'"), 0);
  }
  auto env = home.environment();
  display.applyTo(env);
  QProcess settings;
  settings.setProcessEnvironment(env);
  settings.setProcessChannelMode(QProcess::MergedChannels);
  std::vector<std::string> command = user;
  command.push_back(findProgram("xscreensaver-settings"));
  QStringList args;
  for (size_t i = 1; i < command.size(); ++i) args << QString::fromStdString(command[i]);
  settings.start(QString::fromStdString(command[0]), args);
  ASSERT_TRUE(settings.waitForStarted(10000));

  // The hack's lines come out with the settings' own.
  std::string output;
  std::smatch pane;
  std::regex started("saverhost: started in the X window (0x[0-9a-f]+) \\(([0-9]+)x([0-9]+)\\)");
  ASSERT_TRUE(waitUntil([&] {
    output += settings.readAll().toStdString();
    return std::regex_search(output, pane, started);
  }, std::chrono::seconds(60))) << output;
  EXPECT_LT(std::stoi(pane[2].str()), 1280) << "the preview is a part of the settings window";
  EXPECT_EQ(output.find("choose one mode"), std::string::npos) << output;
  std::smatch logged;
  ASSERT_TRUE(std::regex_search(output, logged, std::regex("saverhost\\[([0-9]+):"))) << output;
  pid_t host = static_cast<pid_t>(std::stol(logged[1].str()));

  // The host's output went through the settings, so its end is seen by its process going.
  settings.terminate();
  EXPECT_TRUE(settings.waitForFinished(20000));
  EXPECT_TRUE(waitUntil([&] { return ::kill(host, 0) != 0; }, std::chrono::seconds(30))) << "the host outlived its pane";
}

}  // namespace
}  // namespace mw::test
