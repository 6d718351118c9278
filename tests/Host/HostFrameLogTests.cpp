// The host's frame log from its first line: the clip's first frame, which the view shows before
// the player has loaded the clip, is logged once, and the player's frames after it follow it one
// by one, none logged twice and none missing, as the benchmarks that read the log count on.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "HostProcess.hpp"

namespace mw::test {
namespace {

constexpr int kFps = 30;  // the white clip's

TEST(HostFrameLog, StartsAtTheClipsFirstFrameAndLogsEachFrameOnce) {
  PrivateDisplay display(1280, 720);
  ASSERT_TRUE(display.ok()) << "Xvfb did not start";
  HostHome home;
  ASSERT_FALSE(home.pickWhiteClip().empty()) << "ffmpeg could not make the clip";
  auto env = home.environment();
  display.applyTo(env);
  const std::string log = home.path("frames.log");
  auto run = runHost({"--window", "640x360", "--frame-log", log, "--stop-after", "2", MW_BUNDLE_DIR}, env);
  ASSERT_EQ(run.status, 0) << run.errors;
  const auto lines = readLines(log);
  constexpr size_t kFirstFrames = 20;
  ASSERT_GE(lines.size(), kFirstFrames) << run.errors;
  std::ostringstream trace;
  std::vector<double> frames;
  for (size_t i = 0; i < kFirstFrames; ++i) {
    std::istringstream in(lines[i]);
    double time = 0, position = -1;
    int index = -1;
    ASSERT_TRUE(in >> time >> position >> index) << lines[i];
    frames.push_back(position * kFps);
    trace << position * kFps << " ";
  }
  for (size_t i = 0; i < kFirstFrames; ++i) EXPECT_NEAR(frames[i], double(i), 0.1) << "line " << i << ": " << trace.str();
}

}  // namespace
}  // namespace mw::test
