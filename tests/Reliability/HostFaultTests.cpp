// Faults around a running host: its session bus or X server going away, a display without GLX,
// SIGTERM at any moment of start-up, a crash, and too few file descriptors. Each ends with a status that means it, or the
// saver goes on showing video, and it never hangs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sysexits.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <thread>
#include <utility>

#include "../Host/HostProcess.hpp"
#include "PrivateSessionBus.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

size_t lineCount(const std::string& path) {
  std::ifstream in(path);
  size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

class HostFault : public ::testing::Test {
 protected:
  void SetUp() override {
    clip_ = home_.pickWhiteClip();
    ASSERT_FALSE(clip_.empty());
    env_ = home_.environment();
  }
  HostHome home_;
  std::string clip_;
  QProcessEnvironment env_;
};

TEST_F(HostFault, SessionBusGoingAwayLeavesTheSaverRunningAndItStopsNormally) {
  auto bus = std::make_unique<PrivateSessionBus>();
  ASSERT_TRUE(bus->ok());
  env_.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus->address()));
  std::string frames = home_.path("frames.log");
  HostProcess host;
  ASSERT_TRUE(host.start({"--window", "320x180", "--frame-log", frames, MW_BUNDLE_DIR}, env_));
  ASSERT_TRUE(host.waitForStarted()) << host.errors();
  ASSERT_TRUE(waitUntil([&] { return lineCount(frames) > 5; }, 30s)) << host.errors();
  bus.reset();  // the daemon ends; the host's connection breaks
  ASSERT_TRUE(host.waitForError("saverhost: the D-Bus session bus went away", 30s)) << host.errors();
  size_t before = lineCount(frames);
  EXPECT_TRUE(waitUntil([&] { return lineCount(frames) > before + 5; }, 30s)) << "video stopped\n" << host.errors();
  ASSERT_TRUE(host.running()) << host.errors();
  ::kill(static_cast<pid_t>(host.pid()), SIGTERM);
  EXPECT_EQ(host.finish(), 0) << host.errors();
}

TEST_F(HostFault, XServerGoingAwayEndsTheHostWithALineAndNoHang) {
  PrivateDisplay x(800, 600);
  ASSERT_TRUE(x.ok());
  env_.insert("DISPLAY", QString::fromStdString(x.name()));
  HostProcess host;
  ASSERT_TRUE(host.start({"--window", "320x180", MW_BUNDLE_DIR}, env_));
  ASSERT_TRUE(host.waitForStarted()) << host.errors();
  x.kill();
  int status = host.finish(60s);
  EXPECT_NE(status, -1) << "the host hung or crashed\n" << host.errors();
  EXPECT_NE(status, 0) << host.errors();
  EXPECT_NE(host.errors().find("X11"), std::string::npos) << host.errors();
}

TEST_F(HostFault, DisplayWithoutGlxStillShowsVideo) {
  PrivateDisplay x(800, 600, {"-extension", "GLX"});
  ASSERT_TRUE(x.ok());
  env_.insert("DISPLAY", QString::fromStdString(x.name()));
  for (const char* renderer : {"", "gl"}) {
    SCOPED_TRACE(renderer);
    auto env = env_;
    if (*renderer) env.insert("MIRAWALL_RENDERER", renderer);
    std::string frames = home_.path(std::string("frames-") + renderer + ".log");
    HostProcess host;
    ASSERT_TRUE(host.start({"--window", "320x180", "--frame-log", frames, "--stop-after", "4", MW_BUNDLE_DIR}, env));
    EXPECT_EQ(host.finish(), 0) << host.errors();
    EXPECT_GT(lineCount(frames), 10u) << host.errors();
  }
}

// A crash inside the process (the media library failing an assertion, say) leaves a line that
// says so, and still ends the host by its signal, as the crash would have.
TEST_F(HostFault, CrashEndsTheHostWithALineThatSaysSo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own handlers report crashes in this build";
#endif
  for (auto [signal, name] : {std::pair{SIGABRT, "SIGABRT"}, std::pair{SIGSEGV, "SIGSEGV"}}) {
    SCOPED_TRACE(name);
    std::string frames = home_.path(std::string("frames-") + name + ".log");
    HostProcess host;
    ASSERT_TRUE(host.start({"--window", "320x180", "--frame-log", frames, MW_BUNDLE_DIR}, env_));
    ASSERT_TRUE(waitUntil([&] { return lineCount(frames) > 2; }, 30s)) << host.errors();
    ::kill(static_cast<pid_t>(host.pid()), signal);
    EXPECT_EQ(host.finish(), -1) << "the host did not end by the signal\n" << host.errors();
    EXPECT_NE(host.errors().find(std::string("saverhost: crashed with ") + name), std::string::npos) << host.errors();
  }
}

// SIGTERM before main has installed its handler ends the process by the signal (143); from then on
// the host stops normally with 0. Any other end, or a hang, is a fault.
TEST_F(HostFault, SigtermAtAnyMomentOfStartUpEndsItCleanly) {
  for (int delayMs : {0, 20, 50, 100, 150, 200, 300, 400, 600, 800, 1000}) {
    SCOPED_TRACE(delayMs);
    HostProcess host;
    ASSERT_TRUE(host.start({"--window", "320x180", MW_BUNDLE_DIR}, env_));
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ::kill(static_cast<pid_t>(host.pid()), SIGTERM);
    bool ended = host.process().waitForFinished(60000) || !host.running();
    ASSERT_TRUE(ended) << "hung\n" << host.errors();
    auto& p = host.process();
    if (p.exitStatus() == QProcess::CrashExit) {
      EXPECT_TRUE(host.errors().empty()) << "killed by the signal after writing\n" << host.errors();
    } else {
      EXPECT_EQ(p.exitCode(), 0) << host.errors();
    }
  }
}

// Where descriptors run out, GLib aborts and xcb waits for ever for a reply it cannot receive, so
// the host must find that out before it starts anything. The limits are set as prlimit sets them.
TEST_F(HostFault, FewFileDescriptorsEndTheHostWithALineAndNeverAHang) {
  struct Case {
    rlim_t soft, hard;
    bool runs;
  } cases[] = {{8, 8, false}, {12, 12, false}, {14, 14, false}, {24, 24, false}, {12, 4096, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("soft " + std::to_string(c.soft) + ", hard " + std::to_string(c.hard));
    std::string frames = home_.path("frames-" + std::to_string(c.soft) + "-" + std::to_string(c.hard) + ".log");
    HostProcess host;
    host.process().setChildProcessModifier([soft = c.soft, hard = c.hard] {
      rlimit limit{soft, hard};
      ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    ASSERT_TRUE(host.start({"--window", "320x180", "--frame-log", frames, "--stop-after", "2", MW_BUNDLE_DIR}, env_));
    int status = host.finish(60s);
    ASSERT_NE(status, -1) << "the host hung or crashed\n" << host.errors();
    if (c.runs) {
      EXPECT_EQ(status, 0) << host.errors();
      EXPECT_GT(lineCount(frames), 10u) << host.errors();
    } else {
      EXPECT_EQ(status, EX_OSERR) << host.errors();
      EXPECT_NE(host.errors().find("saverhost: too few file descriptors: "), std::string::npos) << host.errors();
      EXPECT_NE(host.errors().find(" of " + std::to_string(c.hard) + " are free, and the saver needs 48"), std::string::npos)
          << host.errors();
    }
  }
}

}  // namespace
}  // namespace mw::test
