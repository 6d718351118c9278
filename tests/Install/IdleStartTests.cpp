// The documented ways to start the saver when the desktop goes idle: XScreenSaver with the entry --install-xscreensaver writes, xss-lock on the X server's own screen saver, and MATE's screen saver with the theme the package installs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <QImage>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "InstallSupport.hpp"

namespace mw::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A program that runs for the length of a test, its two outputs read together.
class Background {
 public:
  Background(const std::string& program, const std::vector<std::string>& args, const QProcessEnvironment& env) {
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setProcessEnvironment(env);
    process_.start(QString::fromStdString(program), list);
    started_ = process_.waitForStarted(20000);
  }
  ~Background() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
      process_.kill();
      process_.waitForFinished(10000);
    }
  }
  bool started() const { return started_; }
  // Ends it with SIGTERM, as a user closing it would; answers whether it ended.
  bool terminate() {
    process_.terminate();
    return process_.waitForFinished(20000);
  }
  // Waits until the output matches, doing `step` about once a second meanwhile.
  std::smatch waitFor(const std::regex& pattern, const std::function<void()>& step = [] {}, std::chrono::seconds timeout = 60s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto nextStep = std::chrono::steady_clock::now();
    std::smatch match;
    while (std::chrono::steady_clock::now() < deadline) {
      output_ += process_.readAll().toStdString();
      if (std::regex_search(output_, match, pattern)) return match;
      if (std::chrono::steady_clock::now() >= nextStep) {
        step();
        nextStep = std::chrono::steady_clock::now() + 1s;
      }
      process_.waitForReadyRead(200);
    }
    return match;
  }
  const std::string& output() {
    output_ += process_.readAll().toStdString();
    return output_;
  }

 private:
  QProcess process_;
  bool started_ = false;
  std::string output_;
};

constexpr const char* kNobody = "65534";

TEST(IdleStartWithXScreenSaver, TheInstalledEntryDrawsIntoXScreenSaversWindow) {
  for (const char* program : {"xscreensaver", "xscreensaver-command"})
    if (!onPath(program)) GTEST_SKIP() << program << " is not installed (Debian package xscreensaver)";
  // XScreenSaver refuses to run as root: then everything runs as the unprivileged "nobody".
  std::vector<std::string> asUser;
  if (::geteuid() == 0) {
    if (!onPath("setpriv")) GTEST_SKIP() << "running as root and setpriv is missing";
    asUser = {"--reuid=" + std::string(kNobody), "--regid=" + std::string(kNobody), "--clear-groups", "--"};
  }
  InstalledForAUser user;
  ASSERT_TRUE(user.install());
  auto& [display, tmp, prefix, env] = user;
  tmp.write("user/home/.xscreensaver",
            "mode: one\nselected: 0\ntimeout: 0:30:00\nlock: False\nsplash: False\nfade: False\nunfade: False\n"
            "dpmsEnabled: False\n");
  auto installed = runProgram(prefix + "/bin/saverhost", {"--install-xscreensaver"}, env);
  ASSERT_EQ(installed.status, 0) << installed.err;
  if (!asUser.empty()) {
    ASSERT_EQ(run(std::string("chown -R ") + kNobody + ":" + kNobody + " '" + tmp.path() + "'"), 0);
  }

  auto command = [&](const std::string& program, std::vector<std::string> args) {
    if (asUser.empty()) return std::make_pair(program, args);
    std::vector<std::string> wrapped = asUser;
    wrapped.push_back(program);
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return std::make_pair(std::string("setpriv"), wrapped);
  };
  auto [daemonProgram, daemonArgs] = command("xscreensaver", {"-no-splash", "-verbose"});
  Background daemon(daemonProgram, daemonArgs, env);
  ASSERT_TRUE(daemon.started());
  auto [activateProgram, activateArgs] = command("xscreensaver-command", {"-activate"});
  auto activate = [&, p = activateProgram, a = activateArgs] { runProgram(p, a, env, 20000); };

  // XScreenSaver names the window it gives the hack; the host says where it draws.
  auto forked = daemon.waitFor(std::regex("forked \"[^\"]*saverhost[^\"]*\" in pid [0-9]+ on window (0x[0-9a-f]+)"), activate);
  ASSERT_FALSE(forked.empty()) << daemon.output();
  std::string window = forked[1];
  auto drawing = daemon.waitFor(std::regex("saverhost: started (in the X window|on the root window) (0x[0-9a-f]+)"));
  ASSERT_FALSE(drawing.empty()) << daemon.output();
  EXPECT_EQ(drawing[1], "in the X window") << daemon.output();
  EXPECT_EQ(std::stoul(drawing[2], nullptr, 16), std::stoul(window, nullptr, 16)) << daemon.output();
}

// A user without a ~/.xscreensaver follows README: --install-xscreensaver, then XScreenSaver. It
// must show the saver, not one of its own hacks (its default mode is random), and when it ends the
// hack (here by going on to the next, its daemon still running) the saver must end as XScreenSaver's
// own hacks do, so that its log does not call the end abnormal.
TEST(IdleStartWithXScreenSaver, ANewFileShowsOnlyTheSaverWhichEndsAsXScreenSaversOwnHacksDo) {
  for (const char* program : {"xscreensaver", "xscreensaver-command"})
    if (!onPath(program)) GTEST_SKIP() << program << " is not installed (Debian package xscreensaver)";
  std::vector<std::string> asUser;
  if (::geteuid() == 0) {
    if (!onPath("setpriv")) GTEST_SKIP() << "running as root and setpriv is missing";
    asUser = {"--reuid=" + std::string(kNobody), "--regid=" + std::string(kNobody), "--clear-groups", "--"};
  }
  InstalledForAUser user;
  ASSERT_TRUE(user.install());
  auto& [display, tmp, prefix, env] = user;
  auto installed = runProgram(prefix + "/bin/saverhost", {"--install-xscreensaver"}, env);
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_NE(installed.out.find("shows only Mirawall"), std::string::npos) << installed.out;
  // The rest of XScreenSaver's settings are its own defaults, but for the splash, the fades and
  // the lock, which would only slow the test down.
  {
    std::ofstream more(tmp.path() + "/user/home/.xscreensaver", std::ios::app);
    more << "lock: False\nfade: False\nunfade: False\n";
  }
  if (!asUser.empty()) {
    ASSERT_EQ(run(std::string("chown -R ") + kNobody + ":" + kNobody + " '" + tmp.path() + "'"), 0);
  }
  auto command = [&](const std::string& program, std::vector<std::string> args) {
    if (asUser.empty()) return std::make_pair(program, args);
    std::vector<std::string> wrapped = asUser;
    wrapped.push_back(program);
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return std::make_pair(std::string("setpriv"), wrapped);
  };
  auto [daemonProgram, daemonArgs] = command("xscreensaver", {"-no-splash", "-verbose"});
  Background daemon(daemonProgram, daemonArgs, env);
  ASSERT_TRUE(daemon.started());
  auto tell = [&](const char* what) {
    auto [p, a] = command("xscreensaver-command", {what});
    runProgram(p, a, env, 20000);
  };

  auto forked = daemon.waitFor(std::regex("forked \"([^\"]*)\" in pid ([0-9]+) on window"), [&] { tell("-activate"); });
  ASSERT_FALSE(forked.empty()) << daemon.output();
  std::string hack = forked[1], pid = forked[2];
  EXPECT_EQ(hack, prefix + "/bin/saverhost --root") << daemon.output();
  ASSERT_FALSE(daemon.waitFor(std::regex("saverhost: started in the X window")).empty()) << daemon.output();

  tell("-next");
  auto ended = daemon.waitFor(std::regex("child pid " + pid + " \\([^)]*\\) exited ([^\n]*)"));
  ASSERT_FALSE(ended.empty()) << daemon.output();
  std::string how = ended[1];
  EXPECT_EQ(how, "normally with SIGTERM") << daemon.output();
}

TEST(IdleStartWithXssLock, TheServersScreenSaverStartsTheSaverAndItEndsCleanly) {
  for (const char* program : {"xss-lock", "xset"})
    if (!onPath(program)) GTEST_SKIP() << program << " is not installed (Debian packages xss-lock, x11-xserver-utils)";
  InstalledForAUser user;
  ASSERT_TRUE(user.install());
  auto& [display, tmp, prefix, env] = user;
  env.insert("PATH", QString::fromStdString(prefix + "/bin:") + env.value("PATH"));
  std::string statusFile = tmp.path() + "/status", frameLog = tmp.path() + "/frames", log = tmp.path() + "/log";

  // The documented command, "xss-lock -- saverhost", with an end of its own and its status and
  // output kept in files. Without a login manager (as here, but not on a desktop) xss-lock gives
  // up once it has started its locker, so the saver's output does not go through xss-lock.
  Background locker("xss-lock",
                    {"--", "sh", "-c", "saverhost --stop-after 2 --frame-log \"$1\" 2>\"$2\"; echo $? > \"$0\"", statusFile,
                     frameLog, log},
                    env);
  ASSERT_TRUE(locker.started());
  // xss-lock may not be listening yet at the first activation: activate until the saver runs.
  ASSERT_TRUE(waitUntil(
      [&] {
        if (readText(log).find("saverhost: started") != std::string::npos) return true;
        runProgram("xset", {"s", "activate"}, env, 20000);
        spin(500ms);
        return false;
      },
      std::chrono::seconds(60)))
      << locker.output() << readText(log);
  ASSERT_TRUE(waitUntil([&] { return !readText(statusFile).empty(); }, std::chrono::seconds(60))) << readText(log);
  EXPECT_EQ(readText(statusFile), "0\n") << readText(log);
  EXPECT_FALSE(readText(frameLog).empty()) << "the saver showed frames while the screen saver was on";
}

// xautolock runs its locker with standard output and error closed. The documented line, with an
// end of the saver's own and its status kept in a file; "xautolock -locknow" stands for the idle
// time (a minute at least).
TEST(IdleStartWithXautolock, TheLockerLinePlaysTheSaverForItsWholeTimeAndItEndsWithStatusZero) {
  if (!onPath("xautolock")) GTEST_SKIP() << "xautolock is not installed (Debian package xautolock)";
  InstalledForAUser user;
  ASSERT_TRUE(user.install());
  auto& [display, tmp, prefix, env] = user;
  env.insert("PATH", QString::fromStdString(prefix + "/bin:") + env.value("PATH"));
  std::string statusFile = tmp.path() + "/status", frameLog = tmp.path() + "/frames";
  const std::string documented = "xautolock -time 10 -locker saverhost";
  EXPECT_NE(readText(MW_SOURCE_DIR "/docs/starting.md").find("| `" + documented + "` |"), std::string::npos)
      << "docs/starting.md gives another line than " << documented;
  Background locker("xautolock",
                    {"-time", "10", "-locker", "saverhost --stop-after 3 --frame-log '" + frameLog + "'; echo $? > '" + statusFile + "'"},
                    env);
  ASSERT_TRUE(locker.started());
  // xautolock takes -locknow only once it runs and watches the display: ask until the saver plays.
  ASSERT_TRUE(waitUntil(
      [&] {
        if (!readText(frameLog).empty()) return true;
        runProgram("xautolock", {"-locknow"}, env, 20000);
        spin(500ms);
        return false;
      },
      std::chrono::seconds(60)))
      << locker.output();
  ASSERT_TRUE(waitUntil([&] { return !readText(statusFile).empty(); }, std::chrono::seconds(60))) << locker.output();
  EXPECT_EQ(readText(statusFile), "0\n");
  // The whole 3 s: frame times are the first field of each line.
  std::istringstream frames(readText(frameLog));
  double time = 0, position = 0, first = -1, last = -1;
  int view = 0;
  while (frames >> time >> position >> view) {
    if (first < 0) first = time;
    last = time;
  }
  EXPECT_GE(last - first, 2.5) << "the saver played from " << first << " to " << last;
}

// xsecurelock runs a saver module as "MODULE -root" with $XSCREENSAVER_WINDOW, and ends it when it
// unlocks or ends; the module here is a script that runs the installed host and keeps its exit
// status and its arguments.
TEST(IdleStartWithXsecurelock, TheLockerRunsTheHostAsItsSaverModuleAndItEndsWithStatusZero) {
  for (const char* program : {"xsecurelock", "ffmpeg"})
    if (!onPath(program)) GTEST_SKIP() << program << " is not installed (Debian packages xsecurelock, ffmpeg)";
  InstalledForAUser user;
  ASSERT_TRUE(user.install());
  auto& [display, tmp, prefix, env] = user;
  std::string log = tmp.path() + "/saver.log", status = tmp.path() + "/status", args = tmp.path() + "/args";
  ASSERT_FALSE(pickWhiteClip(tmp, "user/config").empty());
  std::string module = tmp.write("saver_mirawall",
                                 "#!/bin/sh\n"
                                 "echo \"$*\" > '" + args + "'\n"
                                 "'" + prefix + "/bin/saverhost' \"$@\" 2>>'" + log + "' &\n"
                                 "pid=$!\n"
                                 "trap 'kill -TERM $pid' TERM\n"
                                 "wait $pid; status=$?\n"
                                 "if kill -0 $pid 2>/dev/null || [ $status -gt 128 ]; then wait $pid; status=$?; fi\n"
                                 "echo $status > '" + status + "'\n");
  ::chmod(module.c_str(), 0755);
  env.insert("XSECURELOCK_SAVER", QString::fromStdString(module));

  Background locker("xsecurelock", {}, env);
  ASSERT_TRUE(locker.started());
  std::string text;  // what m points into
  std::smatch m;
  ASSERT_TRUE(waitUntil([&] {
    text = readText(log);
    return std::regex_search(text, m, std::regex("saverhost: started in the X window 0x[0-9a-f]+ \\(([0-9]+x[0-9]+)\\)"));
  }, std::chrono::seconds(60))) << readText(log) << locker.output();
  EXPECT_EQ(m[1], "1280x720") << "the locker's window covers the screen";
  EXPECT_EQ(readText(args), "-root\n");
  EXPECT_TRUE(waitUntil([&] { return display.brightPixels(tmp) >= 1280 * 720 * 9 / 10; }, std::chrono::seconds(40)))
      << "the saver did not fill the screen; " << display.brightPixels(tmp) << " white pixels\n" << readText(log);

  // Nobody can type a password here: the locker is ended instead, as at the end of a session.
  EXPECT_TRUE(locker.terminate()) << locker.output();
  ASSERT_TRUE(waitUntil([&] { return !readText(status).empty(); }, std::chrono::seconds(30))) << readText(log);
  EXPECT_EQ(readText(status), "0\n") << readText(log);
  EXPECT_EQ(readText(log).find("unknown option"), std::string::npos) << readText(log);
}

// MATE's screen saver with the theme and the link that the installation puts in place, on a
// display and a session bus of the test's own. MATE runs only the programs in its folders of
// hacks under /usr/lib/mate-screensaver; the test's processes see a folder of the test's own
// there (a private mount namespace), which holds a script that runs the installed link and keeps
// its exit status and its arguments.
class MateScreenSaver : public ::testing::Test {
 protected:
  static constexpr const char* kHackDir = "/usr/lib/mate-screensaver/mate-screensaver";

  void SetUp() override {
    for (const char* program : {"mate-screensaver", "mate-screensaver-command", "mate-screensaver-preferences",
                                "unshare", "dbus-daemon", "ffmpeg"})
      if (!onPath(program)) GTEST_SKIP() << program << " is not installed (Debian packages mate-screensaver, util-linux, dbus)";
    if (::geteuid() != 0) namespaceArgs_.push_back("--map-root-user");
    if (run("unshare --mount " + std::string(::geteuid() != 0 ? "--map-root-user " : "") +
            "sh -c 'mount --bind /tmp " + kHackDir + "' 2>/dev/null") != 0)
      GTEST_SKIP() << "cannot make a private mount namespace here";
    ASSERT_TRUE(display_.ok());
    prefix_ = tmp_.path() + "/prefix";
    ASSERT_TRUE(installInto(prefix_));
    log_ = tmp_.path() + "/saver.log";
    status_ = tmp_.path() + "/status";
    args_ = tmp_.path() + "/args";

    bus_.setProgram("dbus-daemon");
    bus_.setArguments({"--session", "--nofork", "--print-address=1"});
    bus_.start();
    ASSERT_TRUE(bus_.waitForStarted(10000));
    while (!bus_.canReadLine() && bus_.waitForReadyRead(10000)) {
    }
    std::string address = bus_.readLine().trimmed().toStdString();
    ASSERT_FALSE(address.empty());

    env_ = userEnvironment(tmp_.path() + "/user");
    env_.insert("DISPLAY", QString::fromStdString(display_.name()));
    env_.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(address));
    env_.insert("XDG_CURRENT_DESKTOP", "MATE");
    env_.insert("XDG_DATA_DIRS", QString::fromStdString(prefix_ + "/share:/usr/share"));
    env_.remove("XDG_DATA_HOME");
    // MATE hands its hacks only a few variables of its own (HOME, DISPLAY, PATH...): the settings
    // live where they are without XDG_CONFIG_HOME.
    env_.insert("XDG_CONFIG_HOME", QString::fromStdString(tmp_.path() + "/user/home/.config"));
    // The theme chosen as a user does in "Screensaver Preferences"; no lock, no idle start.
    env_.insert("GSETTINGS_BACKEND", "keyfile");
    tmp_.write("user/home/.config/glib-2.0/settings/keyfile",
               "[org/mate/screensaver]\nmode='single'\nthemes=['screensavers-mirawall-saver']\n"
               "lock-enabled=false\nidle-activation-enabled=false\n");
    // A white clip, picked, so that the grab shows where the saver draws.
    ASSERT_FALSE(pickWhiteClip(tmp_, "user/home/.config").empty());

    // MATE leaves the sanitizers' settings out of what it hands its hacks: the script puts them back.
    std::string sanitizers;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
      if (env_.contains(name)) sanitizers += std::string("export ") + name + "='" + env_.value(name).toStdString() + "'\n";
    std::string hack = tmp_.write("hacks/saverhost",
                                  "#!/bin/sh\n" + sanitizers +
                                  "echo \"$*\" > '" + args_ + "'\n"
                                  "'" + prefix_ + "/lib/mate-screensaver/mate-screensaver/saverhost' \"$@\" 2>>'" + log_ + "' &\n"
                                  "pid=$!\n"
                                  "trap 'kill -TERM $pid' TERM\n"
                                  "wait $pid; status=$?\n"
                                  "if kill -0 $pid 2>/dev/null || [ $status -gt 128 ]; then wait $pid; status=$?; fi\n"
                                  "echo $status > '" + status_ + "'\n");
    ::chmod(hack.c_str(), 0755);
  }
  void TearDown() override {
    if (bus_.state() != QProcess::NotRunning) {
      bus_.terminate();
      bus_.waitForFinished(5000);
    }
  }

  // A MATE program, run where it sees the test's folder of hacks.
  std::unique_ptr<Background> startMate(const std::string& command) {
    std::vector<std::string> args = {"--mount"};
    args.insert(args.end(), namespaceArgs_.begin(), namespaceArgs_.end());
    args.insert(args.end(), {"sh", "-c", "mount --bind \"$0\" " + std::string(kHackDir) + " && exec " + command,
                             tmp_.path() + "/hacks"});
    return std::make_unique<Background>("unshare", args, env_);
  }
  int command(const std::string& what) { return runProgram("mate-screensaver-command", {what}, env_, 20000).status; }

  // The size of the X window the saver says it draws into, once it says so.
  std::optional<std::pair<int, int>> waitForSaverWindow() {
    std::string text;  // what m points into
    std::smatch m;
    bool said = waitUntil([&] {
      text = readText(log_);
      return std::regex_search(text, m, std::regex("saverhost: started in the X window 0x[0-9a-f]+ \\(([0-9]+)x([0-9]+)\\)"));
    }, std::chrono::seconds(60));
    if (!said) return std::nullopt;
    return std::make_pair(std::stoi(m[1]), std::stoi(m[2]));
  }

  PrivateDisplay display_;
  TempDir tmp_;
  std::string prefix_, log_, status_, args_;
  std::vector<std::string> namespaceArgs_;
  QProcess bus_;
  QProcessEnvironment env_;
};

TEST_F(MateScreenSaver, ActivationFillsTheScreenWithTheSaverAndDeactivationEndsItWithStatusZero) {
  auto daemon = startMate("mate-screensaver --no-daemon --debug");
  ASSERT_TRUE(daemon->started());
  // The daemon answers once it holds its name on the bus.
  ASSERT_TRUE(waitUntil([&] { return command("--query") == 0; }, std::chrono::seconds(30))) << daemon->output();
  ASSERT_EQ(command("--activate"), 0);

  auto window = waitForSaverWindow();
  ASSERT_TRUE(window) << readText(log_) << daemon->output();
  EXPECT_EQ(*window, std::make_pair(1280, 720)) << "MATE's window covers the screen";
  EXPECT_EQ(readText(args_), "--root\n");
  EXPECT_TRUE(waitUntil([&] { return display_.brightPixels(tmp_) >= 1280 * 720 * 9 / 10; },
                        std::chrono::seconds(40)))
      << "the saver did not fill the screen; " << display_.brightPixels(tmp_) << " white pixels\n" << readText(log_);

  ASSERT_EQ(command("--deactivate"), 0);
  ASSERT_TRUE(waitUntil([&] { return !readText(status_).empty(); }, std::chrono::seconds(30))) << readText(log_);
  EXPECT_EQ(readText(status_), "0\n") << readText(log_);
}

TEST_F(MateScreenSaver, ThePreferencesPreviewTheThemeInTheirWindowAndClosingThemEndsItWithStatusZero) {
  auto preferences = startMate("mate-screensaver-preferences");
  ASSERT_TRUE(preferences->started());
  auto window = waitForSaverWindow();
  ASSERT_TRUE(window) << readText(log_) << preferences->output();
  EXPECT_LT(window->first, 1280) << "the preview is a part of the preferences window";
  EXPECT_TRUE(waitUntil([&] { return display_.brightPixels(tmp_) >= window->first * window->second * 9 / 10; },
                        std::chrono::seconds(40)))
      << "the preview did not show the saver\n" << readText(log_);

  EXPECT_TRUE(preferences->terminate());
  ASSERT_TRUE(waitUntil([&] { return !readText(status_).empty(); }, std::chrono::seconds(30))) << readText(log_);
  EXPECT_EQ(readText(status_), "0\n") << readText(log_);
}

}  // namespace
}  // namespace mw::test
