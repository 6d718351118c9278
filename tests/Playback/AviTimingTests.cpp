// An AVI's packets carry decode times only, and mpv times its frames by them: the probe's span of
// the video (first frame to the end of the last) is the span mpv shows, so that the looping
// timeline's passes start at the first frame shown and end where the last one does. With packed
// B-frames (Xvid and DivX write them so) the first frame comes a frame or two after the first
// packet's time; without B-frames, or with B-frames unpacked, at it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AVFoundation/ClipProbe.hpp"
#include "TestSupport.hpp"

namespace mw {
namespace {

struct AviCase {
  const char* name;
  const char* rate;
  const char* encode;  // ffmpeg's video options
};
void PrintTo(const AviCase& c, std::ostream* os) { *os << c.name; }

const AviCase kAviCases[] = {
    {"xvid_one_bframe", "25", "-c:v libxvid -bf 1 -q:v 4"},
    {"xvid_two_bframes", "25", "-c:v libxvid -bf 2 -q:v 4"},
    {"xvid_three_bframes", "25", "-c:v libxvid -bf 3 -q:v 4"},
    {"xvid_two_bframes_ntsc", "30000/1001", "-c:v libxvid -bf 2 -q:v 4"},
    {"xvid_no_bframes", "25", "-c:v libxvid -bf 0 -q:v 4"},
    {"mpeg4_unpacked_bframes", "25", "-c:v mpeg4 -bf 2 -q:v 4"},
    {"h264_bframes", "25", "-c:v libx264 -preset veryfast -pix_fmt yuv420p"},
    {"mjpeg", "25", "-c:v mjpeg"},
};

// The times mpv gives the file's frames, played once, in the order shown: each as it enters the
// picture filters.
std::vector<double> mpvFrameTimes(const std::string& clip) {
  std::vector<double> times;
  FILE* pipe = ::popen(("mpv --no-config --vo=null --ao=null --untimed --framedrop=no --vf=lavfi=[showinfo] "
                        "--msg-level=all=no,ffmpeg=v '" + clip + "' 2>&1").c_str(), "r");
  if (!pipe) return times;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    const char* at = std::strstr(line, "pts_time:");
    if (at) times.push_back(std::atof(at + 9));
  }
  ::pclose(pipe);
  return times;
}

class AviTiming : public ::testing::TestWithParam<AviCase> {};

TEST_P(AviTiming, ProbeSpansTheFramesAsMpvShowsThem) {
  const AviCase& c = GetParam();
  test::TempDir dir;
  // Named as a phone's clip, as users rename them.
  const std::string clip = dir.path() + "/clip.mp4";
  ASSERT_EQ(test::run(std::string("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=s=320x180:r=") + c.rate +
                      ":d=1 " + c.encode + " -f avi '" + clip + "'"),
            0);
  const std::vector<double> shown = mpvFrameTimes(clip);
  ASSERT_GE(shown.size(), 10u) << "mpv showed too few frames";
  const double interval = shown[shown.size() - 1] - shown[shown.size() - 2];

  ClipProbeResult probe = ClipProbe::probe(clip);
  if (probe.fd >= 0) ::close(probe.fd);
  ASSERT_TRUE(probe.playable) << probe.error;
  EXPECT_EQ(probe.formatName, "avi");
  EXPECT_NEAR(probe.firstFrameTime, shown.front(), 0.001) << "mpv shows the first frame at " << shown.front();
  EXPECT_NEAR(probe.endTime, shown.back() + interval, 0.001) << "mpv shows the last frame at " << shown.back();
  EXPECT_NEAR(probe.videoDuration, static_cast<double>(shown.size()) * interval, 0.001) << shown.size() << " frames";
}

INSTANTIATE_TEST_SUITE_P(Avi, AviTiming, ::testing::ValuesIn(kAviCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mw
