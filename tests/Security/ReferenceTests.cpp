// What a clip file may not make the player do: follow a playlist, an EDL, a URL or a ytdl-style
// address out of the file, reach the network, or open the clip it names. Each such file fails as
// an item, the clip it names is never opened, and the port it names never hears from us.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "AVFoundation/AVPlayerItem.hpp"
#include "AVFoundation/AVPlayerLooper.hpp"
#include "AVFoundation/AVQueuePlayer.hpp"
#include "TestSupport.hpp"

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
  spin(500ms);  // time for anything that was followed to show
  EXPECT_FALSE(watch.opened()) << "the named clip was opened";
  EXPECT_FALSE(port.contacted()) << "the named address was contacted";
}

INSTANTIATE_TEST_SUITE_P(Security, PlantedReference, ::testing::ValuesIn(kPlanted),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mw::test
