// saverhost under a compositor that stops answering (SIGSTOP) or goes away (SIGKILL) while the
// saver shows: every way of stopping still ends the host with status 0, and a lost connection ends
// it with one line and status 69, never Qt's own status 1 or a hang.
#include <gtest/gtest.h>
#include <signal.h>
#include <sysexits.h>

#include <functional>

#include "HeadlessCompositor.hpp"
#include "../Host/HostProcess.hpp"
#include "PrivateDisplay.hpp"
#include "PrivateSessionBus.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

class StalledCompositor : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HeadlessCompositor::available(HeadlessCompositor::Kind::Sway)) GTEST_SKIP() << "sway is not installed";
    compositor_ = std::make_unique<HeadlessCompositor>();
    ASSERT_TRUE(compositor_->ok()) << compositor_->whyNot();
    // The stop notification goes to every saver on its bus: this suite's own bus only. That bus
    // names itself in this process's environment; the tests after this one get the session's back.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    keptAddress_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address ? address : "");
    bus_ = std::make_unique<PrivateSessionBus>();
    ASSERT_TRUE(bus_->ok());
    ASSERT_FALSE(home_.pickWhiteClip().empty());
    env_ = home_.environment();
    env_.remove("QT_QPA_PLATFORM");
    env_.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus_->address()));
    compositor_->applyTo(env_);
    frames_ = home_.path("frames.log");
  }
  // Full screen and drawing, then the compositor stops answering while frames still come, and the
  // frames stop coming: the host has met the stalled compositor.
  void startAndStall(HostProcess& host, int stopAfterSeconds) {
    std::vector<std::string> args{"--frame-log", frames_, "--stop-after", std::to_string(stopAfterSeconds), MW_BUNDLE_DIR};
    ASSERT_TRUE(host.start(args, env_));
    ASSERT_TRUE(host.waitForStarted()) << host.errors();
    ASSERT_TRUE(waitUntil([&] { return readLines(frames_).size() > 10; }, 30s)) << host.errors();
    ASSERT_TRUE(compositor_->pause());
    // No event says that frames stopped: a quiet stretch of ten frame times says it.
    size_t seen = readLines(frames_).size();
    bool stalled = false;
    for (auto deadline = std::chrono::steady_clock::now() + 20s; !stalled && std::chrono::steady_clock::now() < deadline;) {
      spin(330ms);
      size_t now = readLines(frames_).size();
      stalled = now == seen;
      seen = now;
    }
    ASSERT_TRUE(stalled)
        << "frames went on with the compositor stopped";
  }

  std::unique_ptr<HeadlessCompositor> compositor_;
  std::unique_ptr<ScopedEnv> keptAddress_;
  std::unique_ptr<PrivateSessionBus> bus_;
  HostHome home_;
  QProcessEnvironment env_;
  std::string frames_;
};

// SIGTERM, the stop notification and --stop-after each end the host while its compositor says
// nothing at all.
TEST_F(StalledCompositor, EveryWayOfStoppingEndsTheHostWithStatusZero) {
  struct Case {
    const char* name;
    int stopAfterSeconds;
    std::function<void(HostProcess&)> stop;
  };
  for (const Case& c : {
           Case{"SIGTERM", 120, [](HostProcess& h) { ::kill(static_cast<pid_t>(h.pid()), SIGTERM); }},
           Case{"the stop notification", 120,
                [this](HostProcess&) { ASSERT_EQ(postWithHost(kWillStop, env_), 0); }},
           // Long enough to meet the stall first; the frames stop within a second of it.
           Case{"--stop-after", 8, [](HostProcess&) {}},
       }) {
    SCOPED_TRACE(c.name);
    HostProcess host;
    startAndStall(host, c.stopAfterSeconds);
    if (HasFatalFailure()) return;
    c.stop(host);
    EXPECT_EQ(host.finish(20s), 0) << "the host hung under the stopped compositor\n" << host.errors();
    ASSERT_TRUE(compositor_->resume());
  }
}

// A compositor or an X server that goes away ends the host with one line that says so, and
// status 69.
TEST_F(StalledCompositor, ALostConnectionEndsTheHostWithOneLineAndUnavailable) {
  PrivateDisplay x(640, 480);
  ASSERT_TRUE(x.ok());
  struct Case {
    const char* platform;
    std::function<void(QProcessEnvironment&)> connect;
    std::function<void()> goAway;
  };
  for (const Case& c : {
           Case{"wayland", [](QProcessEnvironment&) {}, [this] { compositor_->kill(); }},
           Case{"xcb",
                [&x](QProcessEnvironment& env) {
                  env.remove("WAYLAND_DISPLAY");
                  env.insert("DISPLAY", QString::fromStdString(x.name()));
                },
                [&x] { x.kill(); }},
       }) {
    SCOPED_TRACE(c.platform);
    auto env = env_;
    c.connect(env);
    HostProcess host;
    ASSERT_TRUE(host.start({"--frame-log", frames_, "--stop-after", "120", MW_BUNDLE_DIR}, env));
    ASSERT_TRUE(host.waitForStarted()) << host.errors();
    size_t drawn = readLines(frames_).size();
    ASSERT_TRUE(waitUntil([&] { return readLines(frames_).size() > drawn + 10; }, 30s)) << host.errors();
    size_t before = host.errorLines().size();
    c.goAway();
    EXPECT_EQ(host.finish(20s), EX_UNAVAILABLE) << host.errors();
    auto lines = host.errorLines();
    ASSERT_EQ(lines.size(), before + 1) << host.errors();
    EXPECT_EQ(lines.back().rfind("saverhost: lost the connection to the display (" + std::string(c.platform) + ")", 0), 0u)
        << lines.back();
  }
}

}  // namespace
}  // namespace mw::test
