// What a clip file may not make the player do: follow a playlist, an EDL, a URL or a ytdl-style
// address out of the file, reach the network, or open the clip it names. Each such file fails as
// an item, the clip it names is never opened, and the port it names never hears from us. The same
// holds for a file that is both such a text and a transport stream after it (libavformat resyncs
// past the text to the stream), published or picked: it fails, the sample plays instead, and a
// FIFO it names never holds playback up.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "AVFoundation/AVPlayerItem.hpp"
#include "AVFoundation/AVPlayerLooper.hpp"
#include "AVFoundation/AVQueuePlayer.hpp"
#include "../SaverView/SaverFixture.hpp"
#include "TestSupport.hpp"
#include "SaverLogLines.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

// A TCP port on the loopback that counts who connects to it.
class ListeningPort {
 public:
  ListeningPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  ~ListeningPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  ListeningPort(const ListeningPort&) = delete;
  ListeningPort& operator=(const ListeningPort&) = delete;
  int port() const { return port_; }
  bool contacted() const {
    int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return false;
    ::close(client);
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Counts the opens of one file.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) watch_ = ::inotify_add_watch(fd_, path.c_str(), IN_OPEN);
  }
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  bool ok() const { return watch_ >= 0; }
  bool opened() const {
    alignas(inotify_event) char buffer[4096];
    return ::read(fd_, buffer, sizeof buffer) > 0;
  }

 private:
  int fd_ = -1;
  int watch_ = -1;
};

struct Planted {
  const char* name;
  // The file's text, given the clip it may name and the listening port's address.
  std::function<std::string(const std::string& clip, const std::string& url)> text;
};

const Planted kPlanted[] = {
    {"M3uNamingAClip", [](const std::string& clip, const std::string&) { return "#EXTM3U\n#EXTINF:1,clip\n" + clip + "\n"; }},
    {"PlainListNamingAClip", [](const std::string& clip, const std::string&) { return clip + "\n"; }},
    {"PlsNamingAClip",
     [](const std::string& clip, const std::string&) {
       return "[playlist]\nNumberOfEntries=1\nFile1=" + clip + "\nTitle1=clip\nLength1=1\nVersion=2\n";
     }},
    {"EdlNamingAClip", [](const std::string& clip, const std::string&) { return "# mpv EDL v0\n" + clip + ",0,1\n"; }},
    {"EdlUrlNamingAClip",
     [](const std::string& clip, const std::string&) {
       return "edl://%" + std::to_string(clip.size()) + "%" + clip + ",0,1";
     }},
    {"HttpUrl", [](const std::string&, const std::string& url) { return url + "/clip.mp4\n"; }},
    {"M3uNamingAUrl", [](const std::string&, const std::string& url) { return "#EXTM3U\n" + url + "/clip.mp4\n"; }},
    {"YtdlUrl", [](const std::string&, const std::string& url) { return "ytdl://" + url.substr(7) + "/watch?v=x\n"; }},
    {"PlsNamingAUrl",
     [](const std::string&, const std::string& url) { return "[playlist]\nNumberOfEntries=1\nFile1=" + url + "/a.mp4\n"; }},
};

class PlantedReference : public ::testing::TestWithParam<Planted> {};

TEST_P(PlantedReference, IsNeverFollowed) {
  TempDir dir;
  std::string clip = dir.path() + "/elsewhere.mp4";
  ASSERT_TRUE(makeClip(clip));
  ListeningPort port;
  ASSERT_GT(port.port(), 0);
  std::string url = "http://127.0.0.1:" + std::to_string(port.port());
  std::string current = dir.write("shared/current.mp4", GetParam().text(clip, url));
  OpenWatch watch(clip);
  ASSERT_TRUE(watch.ok());

  auto player = AVQueuePlayer::init();
  player->setMuted(true);
  auto item = AVPlayerItem::initWithURL(URL::fileURLWithPath(current));
  auto looper = AVPlayerLooper::playerLooperWithPlayer(player, item);
  player->play();
  ASSERT_TRUE(waitUntil([&] { return item->status() != AVPlayerItemStatus::Unknown; }, 20s));
  EXPECT_EQ(item->status(), AVPlayerItemStatus::Failed);
  ASSERT_NE(item->error(), nullptr);
  EXPECT_FALSE(item->error()->localizedDescription().empty());
  // The same player then loads another clip, as the saver's fallback does. The core takes that
  // load only after it is done with the failed file, so a reference it followed from that file
  // has been opened or contacted by the time the other clip is ready.
  std::string other = dir.path() + "/other.mp4";
  ASSERT_TRUE(makeClip(other));
  looper->disableLooping();
  player->removeAllItems();
  auto next = AVPlayerItem::initWithURL(URL::fileURLWithPath(other));
  auto nextLooper = AVPlayerLooper::playerLooperWithPlayer(player, next);
  ASSERT_TRUE(waitUntil([&] { return next->status() != AVPlayerItemStatus::Unknown; }, 20s));
  ASSERT_EQ(next->status(), AVPlayerItemStatus::ReadyToPlay);
  EXPECT_FALSE(watch.opened()) << "the named clip was opened";
  EXPECT_FALSE(port.contacted()) << "the named address was contacted";
}

INSTANTIATE_TEST_SUITE_P(Security, PlantedReference, ::testing::ValuesIn(kPlanted),
                         [](const auto& info) { return std::string(info.param.name); });

// A text that one of mpv's readers takes for a timeline, playlist or cue sheet by its first bytes,
// naming `target`, with a whole transport stream inside it.
struct Polyglot {
  const char* name;
  std::function<std::string(const std::string& target, const std::string& stream)> text;
};

std::string sized(const std::string& value) { return "%" + std::to_string(value.size()) + "%" + value; }

const Polyglot kPolyglots[] = {
    {"Timeline", [](const std::string& t, const std::string& ts) { return "# mpv EDL v0\n" + sized(t) + ",title=" + sized(ts) + "\n"; }},
    {"TimelineOfStreams",
     [](const std::string& t, const std::string& ts) {
       return "# mpv EDL v0\n!new_stream\n" + sized(t) + "\n!new_stream\n" + sized(t) + ",title=" + sized(ts) + "\n";
     }},
    {"M3uPlaylist", [](const std::string& t, const std::string& ts) { return "#EXTM3U\n" + t + "\n#" + ts + "\n"; }},
    {"PlsPlaylist",
     [](const std::string& t, const std::string& ts) { return "[playlist]\nNumberOfEntries=1\nFile1=" + t + "\n;" + ts + "\n"; }},
    {"ReferenceList", [](const std::string& t, const std::string& ts) { return "[Reference]\nRef1=" + t + "\n;" + ts + "\n"; }},
    {"CueSheet",
     [](const std::string& t, const std::string& ts) {
       return "FILE \"" + t + "\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\nREM " + ts + "\n";
     }},
};

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

enum class Target { Url, ReadableFile, Fifo };
enum class Route { Published, Picked };

struct PolyglotCase {
  Polyglot polyglot;
  Target target;
  Route route;
};

void PrintTo(const PolyglotCase& c, std::ostream* os) { *os << c.polyglot.name; }

class PolyglotClip : public SaverFixture, public ::testing::WithParamInterface<PolyglotCase> {};

TEST_P(PolyglotClip, FailsAndFallsBackWithoutFollowingWhatItNames) {
  const auto& c = GetParam();
  giveSample();
  std::string stream = dir_.path() + "/stream.ts";
  ASSERT_TRUE(makeClip(stream));
  ListeningPort port;
  ASSERT_GT(port.port(), 0);
  std::string readable = dir_.path() + "/private/elsewhere.mp4";
  dir_.mkdir("private");
  ASSERT_TRUE(makeClip(readable));
  ::chmod((dir_.path() + "/private").c_str(), 0700);
  std::string fifo = dir_.path() + "/pipe.mp4";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string target = c.target == Target::Url ? "http://127.0.0.1:" + std::to_string(port.port()) + "/clip.mp4"
                       : c.target == Target::ReadableFile ? readable
                                                          : fifo;
  std::string bytes = c.polyglot.text(target, readAll(stream));
  std::string path;
  if (c.route == Route::Published) {
    path = publish(bytes);
  } else {
    path = dir_.write("picked/clip.mp4", bytes);
    pick(path);
  }
  OpenWatch watch(readable);
  ASSERT_TRUE(watch.ok());

  LogCapture log;
  auto view = MirawallSaverView::initWithFrame(NSMakeRect(0, 0, 320, 180), false);
  ASSERT_TRUE(view);
  view->startAnimation();
  // The fallback follows whatever the file names: a FIFO opened for reading would hold the player
  // up for good, and the fallback would never come.
  ASSERT_TRUE(waitUntil([&] { return Access::didFallBackToSample(*view); }, 20s));
  ASSERT_TRUE(waitUntil(
      [&] {
        auto item = Access::player(*view)->currentItem();
        return item && item->url().path() == samplePath() && item->status() == AVPlayerItemStatus::ReadyToPlay;
      },
      20s));
  // The same player has loaded the sample since. Its core took that load only after it was done
  // with the failed file, so a reference it followed from that file has been opened or contacted
  // by now.
  EXPECT_FALSE(watch.opened()) << "the named file was opened";
  EXPECT_FALSE(port.contacted()) << "the named address was contacted";
  view->stopAnimation();
  bool named = false;
  for (const auto& line : log.linesStartingWith(kPrefix))
    if (isUnplayableLine(line)) named = true;
  EXPECT_TRUE(named);
}

std::vector<PolyglotCase> polyglotCases() {
  std::vector<PolyglotCase> cases;
  for (const auto& p : kPolyglots)
    for (Target t : {Target::Url, Target::ReadableFile, Target::Fifo})
      for (Route r : {Route::Published, Route::Picked}) cases.push_back({p, t, r});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Security, PolyglotClip, ::testing::ValuesIn(polyglotCases()), [](const auto& info) {
  const auto& c = info.param;
  const char* target = c.target == Target::Url ? "Url" : c.target == Target::ReadableFile ? "ReadableFile" : "Fifo";
  return std::string(c.polyglot.name) + "Naming" + target + (c.route == Route::Published ? "Published" : "Picked");
});

// What libavformat makes of such a file: a transport stream, so the check of the container alone
// would let it through.
TEST(PolyglotProbe, EachPolyglotReadsAsATransportStreamToLibavformat) {
  TempDir dir;
  std::string stream = dir.path() + "/stream.ts";
  ASSERT_TRUE(makeClip(stream));
  for (const auto& p : kPolyglots) {
    std::string path = dir.write(std::string(p.name) + ".mp4", p.text("/nowhere.mp4", readAll(stream)));
    std::string format;
    FILE* out = ::popen(("ffprobe -v error -show_entries format=format_name -of csv=p=0 '" + path + "'").c_str(), "r");
    ASSERT_NE(out, nullptr);
    char buffer[256] = {};
    if (std::fgets(buffer, sizeof buffer, out)) format = buffer;
    ::pclose(out);
    EXPECT_EQ(format, "mpegts\n") << p.name;
  }
}

}  // namespace
}  // namespace mw::test
