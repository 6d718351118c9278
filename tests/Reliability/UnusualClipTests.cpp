// Clip files a saver meets unattended: special files, loops of links, odd sizes, no picture, a
// file still being written or changed under the player, and a long 4K file; each settles with a
// readable error or plays, and a picked special file never blocks the view's fall-back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "../SaverView/SaverFixture.hpp"
#include "AVFoundation/ClipProbe.hpp"
#include "AVFoundation/MpvCore.hpp"
#include "AVFoundation/PlayerCoreAccess.hpp"
#include "PlayerProbe.hpp"
#include "SaverLogLines.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool printable(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < ' ' || c >= 127) return false;
  return true;
}

// A listening Unix socket in the folder; answers its path ("" when the path is too long).
std::string makeSocket(const TempDir& dir, const std::string& name) {
  std::string path = dir.path() + "/" + name;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return "";
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);  // the socket file stays behind, which is what a saver would find
  return ok ? path : "";
}

// Bytes this process has read through system calls so far.
unsigned long long bytesReadByThisProcess() {
  std::ifstream in("/proc/self/io");
  std::string key;
  unsigned long long value = 0;
  while (in >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

struct SpecialFile {
  const char* name;
  std::function<std::string(const TempDir&)> make;
  const char* error;  // the error text the item must give
};

const SpecialFile kSpecialFiles[] = {
    {"DevZero", [](const TempDir&) { return std::string("/dev/zero"); }, "not a regular file"},
    {"LinkToDevZero",
     [](const TempDir& d) {
       std::string p = d.path() + "/zero.mp4";
       std::filesystem::create_symlink("/dev/zero", p);
       return p;
     },
     "not a regular file"},
    {"LinkToDevTty",
     [](const TempDir& d) {
       std::string p = d.path() + "/tty.mp4";
       std::filesystem::create_symlink("/dev/tty", p);
       return p;
     },
     ""},
    {"Socket", [](const TempDir& d) { return makeSocket(d, "sock.mp4"); }, ""},
    {"LinkLoop",
     [](const TempDir& d) {
       std::filesystem::create_symlink(d.path() + "/b.mp4", d.path() + "/a.mp4");
       std::filesystem::create_symlink(d.path() + "/a.mp4", d.path() + "/b.mp4");
       return d.path() + "/a.mp4";
     },
     ""},
    {"FifoWithAWriter",
     [](const TempDir& d) {
       std::string p = d.path() + "/pipe.mp4";
       ::mkfifo(p.c_str(), 0600);
       return p;
     },
     "not a regular file"},
    {"AudioOnly",
     [](const TempDir& d) {
       std::string p = d.path() + "/sound.mp4";
       run("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=1 -c:a aac '" + p + "'");
       return p;
     },
     "no video track"},
};

class SpecialClipFile : public ::testing::TestWithParam<SpecialFile> {};

TEST_P(SpecialClipFile, FailsFastWithAClearError) {
  TempDir dir;
  std::string path = GetParam().make(dir);
  ASSERT_FALSE(path.empty());
  // A FIFO with a writer holding it open would block a plain open for reading forever.
  std::FILE* writer = nullptr;
  if (std::string(GetParam().name) == "FifoWithAWriter") {
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    writer = ::fdopen(fd, "w");
  }
  auto l = loadClip(path);
  ASSERT_TRUE(waitUntil([&] { return l.item->status() == AVPlayerItemStatus::Failed; }, 20s))
      << "status " << static_cast<int>(l.item->status());
  std::string text = l.errorText();
  EXPECT_TRUE(printable(text)) << text;
  if (*GetParam().error) {
    EXPECT_EQ(text, GetParam().error);
  }
  EXPECT_TRUE(waitUntil([&] { return *l.changes >= 1; }));
  if (writer) std::fclose(writer);
}

INSTANTIATE_TEST_SUITE_P(Reliability, SpecialClipFile, ::testing::ValuesIn(kSpecialFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TinyClip, OnePixelVideoPlays) {
  TempDir dir;
  std::string clip = dir.path() + "/pixel.mp4";
  // Its one pixel changes at every frame: a picture that never changes would be shown once, with
  // no timeline to wrap.
  ASSERT_EQ(run("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=red:s=16x16:r=30:d=1 "
                "-vf \"scale=1:1,format=yuv444p,geq=lum='16+7*N':cb=100:cr=200\" "
                "-c:v libx264 -preset ultrafast -pix_fmt yuv444p '" + clip + "'"),
            0);
  auto l = loadClip(clip);
  ASSERT_TRUE(waitUntil([&] { return l.settled(); }, 20s));
  EXPECT_EQ(l.item->status(), AVPlayerItemStatus::ReadyToPlay) << l.errorText();
  // A pass and a wrap of the timeline.
  EXPECT_TRUE(waitUntil(
      [&] { return l.item->status() != AVPlayerItemStatus::ReadyToPlay || timelinePosition(*l.player) > 1.5; }, 20s));
  EXPECT_EQ(l.item->status(), AVPlayerItemStatus::ReadyToPlay) << l.errorText();
}

// A 4K file half an hour long, made cheaply from two still frames copied 900 times over.
TEST(LongClip, ThirtyMinutes4KIsReadyWithoutReadingItAll) {
  TempDir dir;
  std::string still = dir.path() + "/still.mp4", clip = dir.path() + "/long.mp4";
  ASSERT_EQ(run("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=blue:s=3840x2160:r=1:d=2 -c:v libx264 "
                "-preset ultrafast -tune stillimage -pix_fmt yuv420p '" + still + "'"),
            0);
  ASSERT_EQ(run("ffmpeg -nostdin -loglevel error -y -stream_loop 899 -i '" + still + "' -c copy '" + clip + "'"), 0);
  auto probe = ClipProbe::probe(clip);
  ASSERT_TRUE(probe.playable) << probe.error;
  EXPECT_NEAR(probe.videoDuration, 1800, 5);
  auto size = std::filesystem::file_size(clip);
  auto readBefore = bytesReadByThisProcess();
  auto l = loadClip(clip);
  ASSERT_TRUE(waitUntil([&] { return l.settled(); }, 60s));
  EXPECT_EQ(l.item->status(), AVPlayerItemStatus::ReadyToPlay) << l.errorText();
  // Everything this process read meanwhile (libraries included) stays well below the file.
  EXPECT_LT(bytesReadByThisProcess() - readBefore, size / 2) << "of " << size;
}

// The companion application writes the clip in pieces while the saver starts.
// A screen recording as a browser writes it, 40 s and 13 MB long: clusters as they came, no
// duration, no index. Its span comes from its packets, to the last one.
TEST(LongClip, WebMWithoutDurationIsMeasuredToItsEnd) {
  TempDir dir;
  std::string part = dir.path() + "/part.webm", clip = dir.path() + "/recording.webm";
  ASSERT_EQ(run("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=s=640x360:r=30:d=2 -c:v libvpx -deadline "
                "realtime -cpu-used 8 -b:v 8M -minrate 8M -maxrate 8M -live 1 -f webm '" + part + "'"),
            0);
  ASSERT_EQ(run("ffmpeg -nostdin -loglevel error -y -stream_loop 19 -i '" + part + "' -c copy -live 1 -f webm '" +
                clip + "'"),
            0);
  const auto size = std::filesystem::file_size(clip);
  // Well past what the probe reads of a clip whose header gives its duration (its head and its
  // last second and a half).
  ASSERT_GT(size, 12u << 20);
  auto probe = ClipProbe::probe(clip);
  ASSERT_TRUE(probe.playable) << probe.error;
  if (probe.fd >= 0) ::close(probe.fd);
  EXPECT_NEAR(probe.videoDuration, 40, 0.1);
}

TEST(ChangingClip, FileStillBeingWrittenSettlesAndAFinishedOnePlays) {
  TempDir dir;
  std::string whole = dir.path() + "/whole.mp4";
  ASSERT_TRUE(makeClip(whole));
  std::string bytes = readAll(whole);
  std::string growing = dir.path() + "/growing.mp4";
  std::ofstream out(growing, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 4));
  out.flush();
  auto first = loadClip(growing);
  for (size_t at = bytes.size() / 4; at < bytes.size(); at += 4096) {
    out.write(bytes.data() + at, static_cast<std::streamsize>(std::min<size_t>(4096, bytes.size() - at)));
    out.flush();
    spin(5ms);
  }
  out.close();
  ASSERT_TRUE(waitUntil([&] { return first.settled(); }, 20s));
  if (first.item->status() == AVPlayerItemStatus::Failed) {
    EXPECT_TRUE(printable(first.errorText()));
  }
  // Once written, the same path plays.
  auto second = loadClip(growing);
  ASSERT_TRUE(waitUntil([&] { return second.settled(); }, 20s));
  EXPECT_EQ(second.item->status(), AVPlayerItemStatus::ReadyToPlay) << second.errorText();
}

struct Change {
  const char* name;
  std::function<void(const std::string& clip, const TempDir&)> apply;
  // The bytes the item plays changed in place and are no clip any more: the item fails.
  bool fails;
};

const Change kChanges[] = {
    {"TruncatedToNothing", [](const std::string& clip, const TempDir&) { ::truncate(clip.c_str(), 0); }, true},
    {"TruncatedToAThird",
     [](const std::string& clip, const TempDir&) {
       struct stat st {};
       ::stat(clip.c_str(), &st);
       ::truncate(clip.c_str(), st.st_size / 3);
     },
     true},
    {"OverwrittenWithText",
     [](const std::string& clip, const TempDir&) {
       std::ofstream(clip, std::ios::binary | std::ios::trunc) << "#EXTM3U\nhttp://127.0.0.1:9/x.mp4\n";
     },
     true},
    // What a companion application does when it publishes a new wallpaper over the old one.
    {"OverwrittenWithAnotherClipByCp",
     [](const std::string& clip, const TempDir& d) {
       std::string next = d.path() + "/next.mp4";
       ClipSpec spec;
       spec.source = "smptebars";
       spec.seconds = 2;
       if (makeClip(next, spec)) run("cp '" + next + "' '" + clip + "'");
     },
     false},
    {"ReplacedByRename",
     [](const std::string& clip, const TempDir& d) {
       std::string next = d.path() + "/next.mp4";
       ClipSpec spec;
       spec.source = "smptebars";
       if (makeClip(next, spec)) std::filesystem::rename(next, clip);
     },
     false},
    {"Removed", [](const std::string& clip, const TempDir&) { std::filesystem::remove(clip); }, false},
};

class ClipChangedWhilePlaying : public ::testing::TestWithParam<Change> {};

// Whatever becomes of the path once a pass has played, what plays has been checked: a file put in
// its place (renamed over it) or the path removed leaves the player on the file it opened, and the
// item stays ready through three more passes; the file written over in place or cut short is
// checked again once it keeps still, and plays on if it is a clip, or fails the item with a
// readable reason (never a frozen picture). Either way the player still goes away at once.
TEST_P(ClipChangedWhilePlaying, PlaysOnlyBytesThatWereChecked) {
  TempDir dir;
  std::string clip = dir.path() + "/clip.mp4";
  ASSERT_TRUE(makeClip(clip));
  auto l = loadClip(clip);
  ASSERT_TRUE(waitUntil([&] { return l.item->status() == AVPlayerItemStatus::ReadyToPlay; }, 20s)) << l.errorText();
  ASSERT_TRUE(waitUntil([&] { return timelinePosition(*l.player) > 1.1; }, 20s));
  GetParam().apply(clip, dir);
  if (GetParam().fails) {
    ASSERT_TRUE(waitUntil([&] { return l.item->status() == AVPlayerItemStatus::Failed; }, 30s))
        << "still at " << timelinePosition(*l.player);
    EXPECT_TRUE(printable(l.errorText())) << l.errorText();
    EXPECT_EQ(*l.changes, 2);
  } else {
    // A reload starts the timeline over: three seconds of it from wherever it stands.
    double from = timelinePosition(*l.player);
    EXPECT_TRUE(waitUntil(
        [&] {
          const double at = timelinePosition(*l.player);
          if (at >= 0 && at < from) from = at;
          return l.item->status() != AVPlayerItemStatus::ReadyToPlay || at > from + 3;
        },
        30s))
        << "stopped at " << timelinePosition(*l.player);
    EXPECT_EQ(l.item->status(), AVPlayerItemStatus::ReadyToPlay) << l.errorText();
    EXPECT_EQ(*l.changes, 1);
  }
  std::weak_ptr<MpvCore> core = PlayerCoreAccess::sharedCore(*l.player);
  l.looper.reset();
  l.player->removeAllItems();
  l.player.reset();
  EXPECT_TRUE(core.expired());
}

INSTANTIATE_TEST_SUITE_P(Reliability, ClipChangedWhilePlaying, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// Picked special files through the whole view: refused as a failed item, the reason logged, and the
// bundled sample plays.
class PickedSpecialFile : public SaverFixture, public ::testing::WithParamInterface<SpecialFile> {};

TEST_P(PickedSpecialFile, FallsBackToTheSample) {
  giveSample();
  TempDir special;
  std::string path = GetParam().make(special);
  ASSERT_FALSE(path.empty());
  pick(path);
  LogCapture log;
  auto view = MirawallSaverView::initWithFrame(NSMakeRect(0, 0, 320, 180), false);
  ASSERT_TRUE(view);
  view->startAnimation();
  // A path the saver cannot read is skipped before it reaches the player; one it can is refused
  // there. Either way the sample plays.
  ASSERT_TRUE(waitUntil(
      [&] {
        auto item = Access::player(*view)->currentItem();
        return item && item->url().path() == samplePath() && item->status() == AVPlayerItemStatus::ReadyToPlay;
      },
      20s));
  view->stopAnimation();
  auto lines = log.linesStartingWith(kPrefix);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), kSample);
  if (Access::didFallBackToSample(*view)) {
    bool named = false;
    for (const auto& line : lines)
      if (isUnplayableLine(line)) named = true;
    EXPECT_TRUE(named);
  }
}

INSTANTIATE_TEST_SUITE_P(Reliability, PickedSpecialFile,
                         ::testing::Values(kSpecialFiles[0], kSpecialFiles[1], kSpecialFiles[3], kSpecialFiles[4],
                                           kSpecialFiles[5], kSpecialFiles[6]),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mw::test
