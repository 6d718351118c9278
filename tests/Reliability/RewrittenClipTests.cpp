// The published or picked clip written over by another program while the host shows it: a new
// wallpaper copied onto it, the file cut short, or bytes that are no clip. The host goes on with
// the new clip once it is whole, or falls back to the bundled sample with its line; the picture
// never stops for good.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../Host/HostProcess.hpp"
#include "SaverLogLines.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

// The clip positions of the frames logged so far.
std::vector<double> loggedPositions(const std::string& path) {
  std::ifstream in(path);
  std::vector<double> positions;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    double at = 0, position = 0;
    if (fields >> at >> position) positions.push_back(position);
  }
  return positions;
}

struct Rewrite {
  const char* name;
  // A shell command run in the clip's folder, where "current.mp4" plays and "next.mp4" is a
  // three-second clip.
  const char* command;
  // The new bytes are a clip and play; otherwise the saver falls back to the sample.
  bool playsTheNewClip;
};

const Rewrite kRewrites[] = {
    {"NewClipCopiedOver", "cp next.mp4 current.mp4", true},
    // A writer that pauses between its pieces, shorter than the wait for the file to keep still.
    {"NewClipWrittenInTwoPieces",
     "n=$(( $(stat -c %s next.mp4) / 2 )); { head -c $n next.mp4; sleep 0.4; tail -c +$((n + 1)) next.mp4; } > current.mp4",
     true},
    {"CutToHalf", "truncate -s $(( $(stat -c %s current.mp4) / 2 )) current.mp4", false},
    {"TextWrittenOver", "echo 'not a clip' > current.mp4", false},
};

class RewrittenClip : public ::testing::TestWithParam<Rewrite> {};

TEST_P(RewrittenClip, PlaysTheNewBytesOnceWholeOrFallsBack) {
  HostHome home;
  const std::string folder = home.path("clips");
  std::filesystem::create_directories(folder);
  const std::string current = folder + "/current.mp4";
  ClipSpec first;  // one second: every later position shows the new clip
  ASSERT_TRUE(makeClip(current, first));
  ClipSpec next;
  next.seconds = 3;
  next.source = "smptebars";
  ASSERT_TRUE(makeClip(folder + "/next.mp4", next));
  home.dir().write("config/saverhost/com.mirawall.MirawallSaver.ini", "[General]\nCustomClipPath=" + current + "\n");

  const std::string frames = home.path("frames.log");
  HostProcess host;
  ASSERT_TRUE(host.start({"--window", "320x180", "--frame-log", frames, MW_BUNDLE_DIR}, home.environment()));
  ASSERT_TRUE(host.waitForStarted()) << host.errors();
  ASSERT_TRUE(waitUntil([&] { return loggedPositions(frames).size() > 40; }, 30s)) << host.errors();
  ASSERT_EQ(run("cd '" + folder + "' && " + GetParam().command), 0);
  const size_t changedAt = loggedPositions(frames).size();

  if (GetParam().playsTheNewClip) {
    // The first clip's frames lie within its one second.
    EXPECT_TRUE(waitUntil([&] { return loggedPositions(frames).back() > 2.0; }, 30s))
        << "the new clip never played\n" << host.errors();
  } else {
    EXPECT_TRUE(host.waitForError(" \u2014 falling back to the bundled sample", 30s)) << host.errors();
    EXPECT_TRUE(host.waitForError(kSample, 10s)) << host.errors();
  }
  // Either way the picture goes on: 60 more frames after the change.
  EXPECT_TRUE(waitUntil([&] { return loggedPositions(frames).size() > changedAt + 60; }, 30s))
      << "the picture stopped\n" << host.errors();
  int unplayable = 0;
  for (const auto& line : host.errorLines())
    if (line.find(kUnplayable) != std::string::npos) ++unplayable;
  EXPECT_EQ(unplayable, GetParam().playsTheNewClip ? 0 : 1) << host.errors();
  ASSERT_TRUE(host.running()) << host.errors();
  ::kill(static_cast<pid_t>(host.pid()), SIGTERM);
  EXPECT_EQ(host.finish(), 0) << host.errors();
}

INSTANTIATE_TEST_SUITE_P(Reliability, RewrittenClip, ::testing::ValuesIn(kRewrites),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mw::test
