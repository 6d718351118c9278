// saverhost under an X server that stops answering (SIGSTOP) while the saver shows, full screen, in
// a window and on the root window: Qt's own drawing then waits on the server for good, and still
// every way of stopping (SIGTERM, the stop notification, --stop-after) ends the host with status 0;
// and the host's own questions about X windows come back unanswered instead of waiting for good.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>

#include "HostProcess.hpp"
#include "PrivateSessionBus.hpp"
#include "XWindowProbe.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

class StalledXServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.ok()) << "Xvfb did not start";
    // The stop notification goes to every saver on its bus: this suite's own bus only. That bus
    // names itself in this process's environment; the tests after this one get the session's back.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    keptAddress_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address ? address : "");
    bus_ = std::make_unique<PrivateSessionBus>();
    ASSERT_TRUE(bus_->ok());
    env_ = home_.environment();
    env_.remove("WAYLAND_DISPLAY");
    env_.remove("QT_QPA_PLATFORM");
    env_.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus_->address()));
    display_.applyTo(env_);
    frames_ = home_.path("frames.log");
  }
  void TearDown() override { display_.resume(); }

  // Drawing, then the server stops answering while frames still come, and the frames stop coming:
  // the host's main thread waits on the stopped server.
  void startAndStall(HostProcess& host, std::vector<std::string> args) {
    std::remove(frames_.c_str());
    args.insert(args.end(), {"--frame-log", frames_, MW_BUNDLE_DIR});
    ASSERT_TRUE(host.start(args, env_));
    ASSERT_TRUE(host.waitForStarted()) << host.errors();
    ASSERT_TRUE(waitUntil([&] { return readLines(frames_).size() > 10; }, 30s)) << host.errors();
    ASSERT_TRUE(display_.pause());
    // No event says that frames stopped: a quiet stretch of ten frame times says it.
    size_t seen = readLines(frames_).size();
    bool stalled = false;
    for (auto deadline = std::chrono::steady_clock::now() + 20s; !stalled && std::chrono::steady_clock::now() < deadline;) {
      spin(330ms);
      size_t now = readLines(frames_).size();
      stalled = now == seen;
      seen = now;
    }
    ASSERT_TRUE(stalled) << "frames went on with the X server stopped";
  }

  PrivateDisplay display_{1280, 720};
  std::unique_ptr<ScopedEnv> keptAddress_;
  std::unique_ptr<PrivateSessionBus> bus_;
  HostHome home_;
  QProcessEnvironment env_;
  std::string frames_;
};

TEST_F(StalledXServer, EveryWayOfStoppingEndsTheHostWithStatusZero) {
  struct Mode {
    const char* name;
    std::vector<std::string> args;
  };
  struct Way {
    const char* name;
    const char* stopAfterSeconds;
    std::function<void(HostProcess&)> stop;
  };
  const std::vector<Way> ways{
      Way{"SIGTERM", "120", [](HostProcess& h) { ::kill(static_cast<pid_t>(h.pid()), SIGTERM); }},
      Way{"the stop notification", "120", [this](HostProcess&) { ASSERT_EQ(postWithHost(kWillStop, env_), 0); }},
      // Long enough to meet the stall first; the frames stop within a second of it.
      Way{"--stop-after", "8", [](HostProcess&) {}},
  };
  // The root window is where XScreenSaver's daemon has the saver draw (and the host polls the
  // window's size over a connection of its own).
  for (const Mode& mode : {Mode{"full screen", {}}, Mode{"window", {"--window", "640x480"}}, Mode{"root window", {"--root"}}}) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(mode.name) + ", " + way.name);
      HostProcess host;
      auto args = mode.args;
      args.insert(args.end(), {"--stop-after", way.stopAfterSeconds});
      startAndStall(host, args);
      if (HasFatalFailure()) return;
      way.stop(host);
      // Far beyond the second a stop may take, far short of forever.
      EXPECT_EQ(host.finish(10s), 0) << "the host hung under the stopped X server\n" << host.errors();
      ASSERT_TRUE(display_.resume());
    }
  }
}

// The probe that watches a foreign window's size asks over a connection of its own: a stopped
// server leaves a question unanswered, which is neither a size nor a window gone, and once the
// server goes on the next question is answered again.
TEST_F(StalledXServer, TheWindowProbeSaysUnansweredAndAsksAgainLater) {
  ScopedEnv display("DISPLAY", display_.name());
  auto probe = host::XWindowProbe::open();
  ASSERT_TRUE(probe);
  auto before = probe->sizeOf(probe->rootWindow());
  ASSERT_EQ(before.outcome, host::XWindowProbe::Outcome::Size);
  EXPECT_EQ(before.size, (host::WindowSize{1280, 720}));
  EXPECT_EQ(probe->sizeOf(0x1fffffff).outcome, host::XWindowProbe::Outcome::Gone);

  ASSERT_TRUE(display_.pause());
  EXPECT_EQ(probe->sizeOf(probe->rootWindow()).outcome, host::XWindowProbe::Outcome::Unanswered);
  ASSERT_TRUE(display_.resume());
  // The late answer to the question left open is not taken for this one.
  auto after = probe->sizeOf(0x1fffffff, std::chrono::seconds(10));
  EXPECT_EQ(after.outcome, host::XWindowProbe::Outcome::Gone);
  after = probe->sizeOf(probe->rootWindow(), std::chrono::seconds(10));
  ASSERT_EQ(after.outcome, host::XWindowProbe::Outcome::Size);
  EXPECT_EQ(after.size, before.size);
}

}  // namespace
}  // namespace mw::test
