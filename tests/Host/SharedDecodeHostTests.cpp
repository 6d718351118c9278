// Full screen on several monitors of the same clip, run as a user would: one decoder in the
// process (one mpv core and its threads), and every view presents every frame, the same frames
// in step with the others, as the host's frame log shows.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "HostProcess.hpp"
#include "TestSupport.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

constexpr int kFps = 30;
constexpr int kClipFrames = 2 * kFps;  // the white clip's

// How many threads of the process carry the name.
int threadsNamed(qint64 pid, const std::string& name) {
  int n = 0;
  QDir tasks(QString("/proc/%1/task").arg(pid));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(task + "/comm"));
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed().toStdString() == name) ++n;
  }
  return n;
}

// The frame log's positions, as frame numbers of the clip, for each view index.
std::map<int, std::vector<long>> framesByView(const std::string& path) {
  std::map<int, std::vector<long>> views;
  std::ifstream in(path);
  double time = 0, position = 0;
  int view = 0;
  while (in >> time >> position >> view) views[view].push_back(std::lround(position * kFps));
  return views;
}

std::string listed(const std::vector<long>& frames) {
  std::ostringstream out;
  for (long f : frames) out << f << " ";
  return out.str();
}

class SharedDecodeHost : public ::testing::TestWithParam<int> {};

TEST_P(SharedDecodeHost, EveryScreenShowsEveryFrameInStepFromOneDecoder) {
  const int screens = GetParam();
  constexpr int kWidth = 640, kHeight = 360;
  PrivateDisplay display(kWidth * screens, kHeight);
  ASSERT_TRUE(display.ok());
  HostHome home;
  ASSERT_FALSE(home.pickWhiteClip().empty());
  auto env = home.environment();
  display.applyTo(env);
  env.insert("MIRAWALL_RENDERER", "software");
  for (int i = 0; i < screens; ++i) {
    const std::string monitor = "--setmonitor S" + std::to_string(i) + " " + std::to_string(kWidth) + "/170x" +
                                std::to_string(kHeight) + "/95+" + std::to_string(i * kWidth) + "+0 " +
                                (i == 0 ? "screen" : "none");
    ASSERT_EQ(run("xrandr -d " + display.name() + " " + monitor + " >/dev/null"), 0);
  }
  const std::string frameLog = home.path("frames.log");
  HostProcess host;
  ASSERT_TRUE(host.start({"--stop-after", "5", "--frame-log", frameLog, MW_BUNDLE_DIR}, env));
  ASSERT_TRUE(host.waitForError("saverhost: started " + std::to_string(screens) + " full-screen view(s)"))
      << host.errors();
  // mpv starts its reader and output threads only once the clip is open, which a busy machine
  // reaches well after the views are up: counted once every view shows frames of mpv's (its first
  // entry may be the first picture, drawn before mpv opened the clip).
  ASSERT_TRUE(test::waitUntil([&] {
    const auto views = framesByView(frameLog);
    return views.size() == static_cast<size_t>(screens) &&
           std::all_of(views.begin(), views.end(), [](const auto& view) { return view.second.size() >= 5; });
  })) << host.errors();
  EXPECT_EQ(threadsNamed(host.pid(), "mpv/mpv core"), 1);
  EXPECT_EQ(threadsNamed(host.pid(), "mpv/vo"), 1);
  EXPECT_EQ(threadsNamed(host.pid(), "mpv/demux"), 1);
  ASSERT_EQ(host.finish(), 0) << host.errors();

  const auto views = framesByView(frameLog);
  ASSERT_EQ(views.size(), static_cast<size_t>(screens));
  const auto& first = views.begin()->second;
  // 5 s at 30 frames a second, less the start.
  ASSERT_GE(first.size(), 100u);
  int skipped = 0;
  for (size_t i = 1; i < first.size(); ++i)
    if ((first[i - 1] + 1) % kClipFrames != first[i] % kClipFrames) ++skipped;
  // A busy machine may have the core drop a late frame now and then; it drops it for every view.
  EXPECT_LE(skipped, 3) << listed(first);
  // Each view's log is the same run of frames, but for a frame or two at either end (a window that
  // came up a paint later, a last paint after the stop).
  for (const auto& [index, frames] : views) {
    EXPECT_GE(commonRun(first, frames) + 4, first.size()) << "view " << index << ": " << listed(frames) << "\nfirst: " << listed(first);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, SharedDecodeHost, ::testing::Values(2, 4),
                         [](const auto& info) { return std::to_string(info.param) + "Screens"; });

}  // namespace
}  // namespace mw::test
