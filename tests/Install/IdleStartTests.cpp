// The documented ways to start the saver when the desktop goes idle: XScreenSaver with the entry --install-xscreensaver writes, and xss-lock on the X server's own screen saver.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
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
  PrivateXServer display;
  ASSERT_TRUE(display.ok());
  TempDir tmp;
  std::string prefix = tmp.path() + "/prefix";
  ASSERT_TRUE(installInto(prefix));
  auto env = userEnvironment(tmp.path() + "/user");
  env.insert("DISPLAY", QString::fromStdString(display.name()));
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

TEST(IdleStartWithXssLock, TheServersScreenSaverStartsTheSaverAndItEndsCleanly) {
  for (const char* program : {"xss-lock", "xset"})
    if (!onPath(program)) GTEST_SKIP() << program << " is not installed (Debian packages xss-lock, x11-xserver-utils)";
  PrivateXServer display;
  ASSERT_TRUE(display.ok());
  TempDir tmp;
  std::string prefix = tmp.path() + "/prefix";
  ASSERT_TRUE(installInto(prefix));
  auto env = userEnvironment(tmp.path() + "/user");
  env.insert("DISPLAY", QString::fromStdString(display.name()));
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

}  // namespace
}  // namespace mw::test
