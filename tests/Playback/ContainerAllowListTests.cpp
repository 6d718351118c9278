// Which containers the probe reads: each on the allow-list that ffmpeg can write is admitted as
// the container it is, from its signature, with its one video stream; image files, playlists
// and bare streams are refused before anything could follow them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "AVFoundation/ClipProbe.hpp"
#include "TestSupport.hpp"

namespace mw {
namespace {

struct ContainerCase {
  const char* name;
  const char* encode;   // ffmpeg's output options for a short clip of testsrc2
  const char* format;   // libavformat's name of the container the probe must report; "" refused
};
void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

const ContainerCase kContainers[] = {
    {"mxf", "-r 25 -c:v mpeg2video -f mxf", "mxf"},
    {"gxf", "-r 25 -s 720x576 -c:v mpeg2video -f gxf", "gxf"},
    {"dv", "-r 25 -s 720x576 -pix_fmt yuv420p -c:v dvvideo -f dv", "dv"},
    {"nut", "-c:v mpeg4 -f nut", "nut"},
    {"ivf", "-c:v libvpx -deadline realtime -f ivf", "ivf"},
    {"yuv4mpeg", "-pix_fmt yuv420p -f yuv4mpegpipe", "yuv4mpegpipe"},
    {"realmedia", "-c:v rv20 -f rm", "rm"},
    {"still_png", "-frames:v 1 -f image2 -c:v png", ""},
    {"bare_h264", "-c:v libx264 -f h264", ""},
};

class ContainerAllowList : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerAllowList, AdmitsThePlainVideoContainersOnly) {
  const ContainerCase& c = GetParam();
  test::TempDir dir;
  const std::string clip = dir.path() + "/clip.mp4";
  ASSERT_EQ(test::run(std::string("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=s=352x288:r=25:d=0.4 ") +
                      c.encode + " '" + clip + "'"),
            0);
  ClipProbeResult probe = ClipProbe::probe(clip);
  if (probe.fd >= 0) ::close(probe.fd);
  if (!*c.format) {
    EXPECT_FALSE(probe.playable) << "admitted as " << probe.formatName;
    return;
  }
  ASSERT_TRUE(probe.playable) << probe.error;
  EXPECT_EQ(probe.formatName, c.format);
  EXPECT_EQ(probe.videoTrack, 1);
  EXPECT_GT(probe.videoDuration, 0.2);
}

INSTANTIATE_TEST_SUITE_P(Containers, ContainerAllowList, ::testing::ValuesIn(kContainers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mw
