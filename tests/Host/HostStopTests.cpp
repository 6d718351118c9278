// How a running saverhost ends: the stop notification from another process (only for a full view of at least 640x480), SIGTERM and SIGINT, and exit(0) from the saver's stop handler over many runs.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "Foundation/NSDistributedNotificationCenter.hpp"
#include "HostProcess.hpp"

namespace mw::test {
namespace {

class HostStop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.ok()) << "Xvfb did not start";
    env_ = home_.environment();
    display_.applyTo(env_);
  }
  HostHome home_;
  PrivateDisplay display_{1280, 720};
  QProcessEnvironment env_;
};

struct StopCase {
  const char* name;
  std::vector<std::string> mode;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class HostEndsOnNotification : public HostStop, public ::testing::WithParamInterface<StopCase> {};

TEST_P(HostEndsOnNotification, PostFromAnotherProcessEndsItWithStatusZero) {
  HostProcess host;
  auto args = GetParam().mode;
  args.push_back(MW_BUNDLE_DIR);  // no --stop-after: only the notification can end it
  ASSERT_TRUE(host.start(args, env_));
  ASSERT_TRUE(host.waitForStarted()) << host.errors();
  int posts = 0;
  int status = host.finishWhile([&] {
    ++posts;
    EXPECT_EQ(postWithHost(kWillStop, env_), 0);
  });
  EXPECT_EQ(status, 0) << host.errors();
  EXPECT_GE(posts, 1);
}

INSTANTIATE_TEST_SUITE_P(FullViews, HostEndsOnNotification,
                         ::testing::Values(StopCase{"FullScreen", {}}, StopCase{"Window1280x720", {"--window", "1280x720"}},
                                           StopCase{"WindowAtTheLimits", {"--window", "640x480"}}),
                         [](const auto& info) { return std::string(info.param.name); });

class HostIgnoresNotification : public HostStop, public ::testing::WithParamInterface<StopCase> {};

// The time of the last frame in a frame log (seconds of CLOCK_MONOTONIC, as steady_clock), or -1.
double lastFrameTime(const std::string& frameLog) {
  std::ifstream in(frameLog);
  double time = -1, last = -1, position = 0;
  int view = 0;
  while (in >> time >> position >> view) last = time;
  return last;
}

double steadyNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TEST_P(HostIgnoresNotification, PostDoesNotEndItAndStopAfterDoes) {
  HostProcess host;
  std::string frames = home_.path("frames");
  auto args = GetParam().mode;
  // Far longer than the rounds below take, even on a loaded machine.
  args.insert(args.end(), {"--stop-after", "20", "--frame-log", frames, MW_BUNDLE_DIR});
  ASSERT_TRUE(host.start(args, env_));
  ASSERT_TRUE(host.waitForStarted()) << host.errors();
  auto* center = NSDistributedNotificationCenter::defaultCenter();
  for (int round = 0; round < 3; ++round) {
    // Every host hears the notification on the bus (each one watches it on Qt's D-Bus thread
    // too). Once a host whose view watches for it has ended on one of these posts, and this
    // host's main thread has presented a frame since, this host has had the posts for as long as
    // the watching host needed to end on one, with its main thread free to act on them.
    HostProcess watching;
    ASSERT_TRUE(watching.start({"--window", "800x600", MW_BUNDLE_DIR}, env_));
    ASSERT_TRUE(watching.waitForStarted()) << watching.errors();
    EXPECT_EQ(watching.finishWhile([&] { EXPECT_TRUE(center->postNotificationName(kWillStop)); }), 0) << watching.errors();
    double heard = steadyNow();
    ASSERT_TRUE(waitUntil([&] { return lastFrameTime(frames) > heard || !host.running(); }, std::chrono::seconds(20)))
        << host.errors();
    ASSERT_TRUE(host.running()) << "round " << round << ": the notification ended a view that must not watch for it\n"
                                << host.errors();
  }
  EXPECT_EQ(host.finish(), 0) << host.errors();
}

INSTANTIATE_TEST_SUITE_P(SmallOrPreview, HostIgnoresNotification,
                         ::testing::Values(StopCase{"Preview", {"--preview"}},
                                           StopCase{"TooNarrow", {"--window", "639x480"}},
                                           StopCase{"TooLow", {"--window", "640x479"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostStop, SigtermAndSigintEndItWithStatusZero) {
  for (int signal : {SIGTERM, SIGINT}) {
    HostProcess host;
    ASSERT_TRUE(host.start({"--window", "320x200", MW_BUNDLE_DIR}, env_));
    ASSERT_TRUE(host.waitForStarted()) << host.errors();
    ::kill(static_cast<pid_t>(host.pid()), signal);
    EXPECT_EQ(host.finish(), 0) << "signal " << signal << "\n" << host.errors();
  }
}

TEST_F(HostStop, StoppingTellsEveryOtherSaverOnTheBus) {
  HostProcess watching;
  ASSERT_TRUE(watching.start({"--window", "800x600", MW_BUNDLE_DIR}, env_));
  ASSERT_TRUE(watching.waitForStarted()) << watching.errors();
  // A second host that ends by itself posts the notification, which ends the first.
  int status = watching.finishWhile([&] { EXPECT_EQ(runHost({"--window", "320x200", "--stop-after", "0.2", MW_BUNDLE_DIR}, env_).status, 0); });
  EXPECT_EQ(status, 0) << watching.errors();
}

TEST_F(HostStop, ExitFromTheStopHandlerIsStatusZeroEveryTime) {
  constexpr int kRounds = 10, kHostsPerRound = 5;
  int ended = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<HostProcess>> hosts;
    for (int i = 0; i < kHostsPerRound; ++i) {
      hosts.push_back(std::make_unique<HostProcess>());
      ASSERT_TRUE(hosts.back()->start({"--window", "800x600", "--frame-log", "/dev/null", MW_BUNDLE_DIR}, env_));
    }
    for (auto& host : hosts) ASSERT_TRUE(host->waitForStarted()) << host->errors();
    // Players are running; the notification ends every host through its view's handler.
    for (auto& host : hosts) {
      int status = host->finishWhile([&] { postWithHost(kWillStop, env_); });
      EXPECT_EQ(status, 0) << "round " << round << "\n" << host->errors();
      if (status == 0) ++ended;
    }
  }
  EXPECT_EQ(ended, kRounds * kHostsPerRound);
}

}  // namespace
}  // namespace mw::test
