// Item status on a real mpv core: good clips become ready to play, every kind of bad file fails
// with a readable error, and the status observation's registration and release rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "AVFoundation/AVPlayerItem.hpp"
#include "AVFoundation/AVPlayerLooper.hpp"
#include "AVFoundation/AVQueuePlayer.hpp"
#include "TestSupport.hpp"

namespace mw {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// Holds everything one load needs for as long as the test looks at it. Members are destroyed in
// reverse order, so the observation ends before the looper, the item and the player let go.
struct Loaded {
  std::shared_ptr<AVQueuePlayer> player;
  std::shared_ptr<AVPlayerItem> item;
  std::shared_ptr<AVPlayerLooper> looper;
  std::shared_ptr<NSKeyValueObservation> token;
  // The handler keeps its own pointer to this counter, so counting goes on correctly after load()
  // has returned. It is atomic because the handler can run on the event thread while the test
  // reads it.
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
};

Loaded load(const std::string& path) {
  Loaded l;
  l.player = AVQueuePlayer::init();
  l.player->setMuted(true);
  l.player->setAutomaticallyWaitsToMinimizeStalling(false);
  l.player->setPreventsDisplaySleepDuringVideoPlayback(false);
  l.item = AVPlayerItem::initWithURL(URL::fileURLWithPath(path));
  auto calls = l.calls;
  // Observed before the looper hands the item over, so that even an immediate failure is counted.
  // Dropping the token would end the calls, which is why it is returned with the rest.
  l.token = l.item->observeStatus(NSKeyValueObservingOptionNew, [calls](AVPlayerItem&, const auto&) { ++*calls; });
  l.looper = AVPlayerLooper::playerLooperWithPlayer(l.player, l.item);
  return l;
}

// True for success and failure alike, so a wait on it ends early when a load fails and the check
// that follows reports which of the two it was.
bool settled(const Loaded& l) { return l.item->status() != AVPlayerItemStatus::Unknown; }

TEST(ItemStatus, GoodClipBecomesReadyToPlay) {
  TempDir dir;
  std::string clip = dir.path() + "/clip.mp4";
  ASSERT_TRUE(test::makeClip(clip));
  auto l = load(clip);
  EXPECT_EQ(*l.calls, 0);
  ASSERT_TRUE(test::waitUntil([&] { return settled(l); }));
  EXPECT_EQ(l.item->status(), AVPlayerItemStatus::ReadyToPlay);
  // The message after << is evaluated only when the check fails, which is when error() is not
  // null.
  EXPECT_EQ(l.item->error(), nullptr) << l.item->error()->localizedDescription();
  // The status can be seen a moment before the handler has run, so the count needs a wait of its
  // own. The exact check after it catches a second call made by then.
  EXPECT_TRUE(test::waitUntil([&] { return *l.calls >= 1; }));
  EXPECT_EQ(*l.calls, 1);
  // Played into its second pass it stays ready: looping does not end the item.
  l.player->play();
  // Losing the ready status ends the wait too, so a failure shows at once instead of using up the
  // 20 seconds.
  EXPECT_TRUE(test::waitUntil(
      [&] { return l.item->status() != AVPlayerItemStatus::ReadyToPlay || test::timelinePosition(*l.player) > 1.5; },
      20s));
  EXPECT_EQ(l.item->status(), AVPlayerItemStatus::ReadyToPlay);
}

TEST(ItemStatus, ClipWithLongerAudioBecomesReadyToPlay) {
  TempDir dir;
  std::string clip = dir.path() + "/clip.mov";
  test::ClipSpec spec;
  spec.withAudio = true;
  ASSERT_TRUE(test::makeClip(clip, spec));
  auto l = load(clip);
  ASSERT_TRUE(test::waitUntil([&] { return settled(l); }));
  EXPECT_EQ(l.item->status(), AVPlayerItemStatus::ReadyToPlay);
}

// The file is made inside the running test, in that test's own folder, and make returns the path
// to load. The name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
struct BadFile {
  const char* name;
  std::function<std::string(const TempDir&)> make;
};

// Keeps the first third of a real clip, rounded down: 10000 bytes would leave 3333.
std::string truncatedClip(const TempDir& dir) {
  std::string clip = dir.path() + "/whole.mp4";
  if (!test::makeClip(clip)) return clip;
  std::ifstream in(clip, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return dir.write("truncated.mp4", bytes.substr(0, bytes.size() / 3));
}

const BadFile kBadFiles[] = {
    {"ZeroBytes", [](const TempDir& d) { return d.write("empty.mp4", ""); }},
    {"Truncated", truncatedClip},
    {"RandomBytes",
     [](const TempDir& d) {
       std::string bytes(256 * 1024, '\0');
       unsigned x = 12345;
       // The fixed seed gives the same bytes on every run, and unsigned overflow simply wraps.
       // Bits 16 to 23 are taken because the lowest bits of such a generator repeat quickly. The
       // first step gives x = 3554416254, whose byte is 0xDC.
       for (auto& c : bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
       return d.write("random.mp4", bytes);
     }},
    {"TextNamedMov", [](const TempDir& d) { return d.write("notes.mov", "just some notes, not a movie\n"); }},
    {"FolderNamedMp4", [](const TempDir& d) { return d.mkdir("current.mp4"); }},
    {"Fifo",
     [](const TempDir& d) {
       // Nothing ever writes to this pipe, so an ordinary blocking open for reading would hang.
       // The item has to fail all the same.
       std::string p = d.path() + "/pipe.mp4";
       ::mkfifo(p.c_str(), 0600);
       return p;
     }},
    {"EdlText", [](const TempDir& d) { return d.write("edl.mp4", "# mpv EDL v0\n/etc/hostname,0,10\n"); }},
    {"EdlUrl", [](const TempDir& d) { return d.write("edl2.mp4", "edl://%11%/etc/passwd,0,1"); }},
    {"M3uPlaylist", [](const TempDir& d) { return d.write("list.mp4", "#EXTM3U\n#EXTINF:1,x\n/etc/hostname\n"); }},
    {"HlsPlaylist",
     [](const TempDir& d) {
       return d.write("hls.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhttp://127.0.0.1:9/a.ts\n#EXT-X-ENDLIST\n");
     }},
    {"Missing", [](const TempDir& d) { return d.path() + "/nothing-here.mp4"; }},
    {"RelativePath", [](const TempDir&) { return std::string("relative/clip.mp4"); }},
};

class BadFileStatus : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFileStatus, FailsWithReadableError) {
  TempDir dir;
  std::string path = GetParam().make(dir);
  auto l = load(path);
  l.player->play();
  // Waits for Failed itself rather than for any settled status, so a bad file that became ready
  // would time out here and print its status number.
  ASSERT_TRUE(test::waitUntil([&] { return l.item->status() == AVPlayerItemStatus::Failed; }, 20s))
      << "status " << static_cast<int>(l.item->status());
  ASSERT_NE(l.item->error(), nullptr);
  const std::string& text = l.item->error()->localizedDescription();
  EXPECT_FALSE(text.empty());
  // Only printable ASCII passes, 32 to 126, so line breaks and tabs fail. A byte of a multibyte
  // character fails whether char is signed (negative) or unsigned (above 126).
  for (char c : text) EXPECT_TRUE(c >= ' ' && c < 127) << text;
  // The status is stored before the observers hear of it, on the event thread.
  EXPECT_TRUE(test::waitUntil([&] { return *l.calls >= 1; }));
}

INSTANTIATE_TEST_SUITE_P(Playback, BadFileStatus, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ItemStatus, ErrorTextsNameTheFault) {
  TempDir dir;
  struct Case {
    std::string path;
    const char* expected;
  } cases[] = {
      {dir.write("empty.mp4", ""), "unrecognized file format"},
      {dir.path() + "/missing.mp4", "no such file"},
      {dir.mkdir("folder.mp4"), "folder"},
  };
  for (const auto& c : cases) {
    auto l = load(c.path);
    // If the file loaded after all, this wait would still end, and the null check below would stop
    // the test before error() is used.
    ASSERT_TRUE(test::waitUntil([&] { return settled(l); })) << c.path;
    ASSERT_NE(l.item->error(), nullptr);
    EXPECT_NE(l.item->error()->localizedDescription().find(c.expected), std::string::npos)
        << l.item->error()->localizedDescription();
  }
}

// Set on this thread while it is inside the calls that register a handler and hand its item over.
thread_local bool insideRegistration = false;

TEST(StatusObservation, FailureIsReportedAfterRegistrationNotDuringIt) {
  TempDir dir;
  // Fails at once (before any file is opened), yet the handler must not run inside the calls
  // that register it or hand the item to the player. It may well run on the event thread before
  // those calls return, so the handler itself records whether it was called from inside them.
  auto player = AVQueuePlayer::init();
  auto item = AVPlayerItem::initWithURL(URL::fileURLWithPath(dir.path() + "/missing.mp4"));
  std::atomic<int> calls{0}, callsFromInside{0};
  // The event thread has its own copy of this flag, which stays false, so a call arriving there
  // before the flag is cleared is not counted as coming from inside.
  insideRegistration = true;
  auto token = item->observeStatus(NSKeyValueObservingOptionNew, [&](AVPlayerItem&, const auto&) {
    ++calls;
    if (insideRegistration) ++callsFromInside;
  });
  auto looper = AVPlayerLooper::playerLooperWithPlayer(player, item);
  insideRegistration = false;
  ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }));
  EXPECT_EQ(callsFromInside, 0);
  EXPECT_EQ(item->status(), AVPlayerItemStatus::Failed);
}

TEST(StatusObservation, ReleasedTokenStopsCalls) {
  auto item = AVPlayerItem::initWithURL(URL::fileURLWithPath("/nonexistent.mp4"));
  std::atomic<int> calls{0};
  auto token = item->observeStatus(NSKeyValueObservingOptionNew, [&](AVPlayerItem&, const auto&) { ++calls; });
  // Without a player the test sets the status itself. The handler runs within this call, so the
  // count can be checked without waiting.
  item->setStatus(AVPlayerItemStatus::ReadyToPlay);
  EXPECT_EQ(calls, 1);
  token.reset();
  item->setStatus(AVPlayerItemStatus::Failed);
  EXPECT_EQ(calls, 1);
}

TEST(StatusObservation, ReleaseWaitsForRunningHandler) {
  auto item = AVPlayerItem::initWithURL(URL::fileURLWithPath("/nonexistent.mp4"));
  std::atomic<bool> inside{false}, finished{false};
  auto token = item->observeStatus(NSKeyValueObservingOptionNew, [&](AVPlayerItem&, const auto&) {
    inside = true;
    std::this_thread::sleep_for(300ms);
    finished = true;
  });
  // The handler runs on this second thread, inside setStatus, and its sleep leaves time for the
  // release to begin while it is still running.
  std::thread other([&] { item->setStatus(AVPlayerItemStatus::Failed); });
  while (!inside) std::this_thread::yield();
  token.reset();
  EXPECT_TRUE(finished);  // the release returned only after the handler did
  // Must be reached on every path, since destroying a joinable thread ends the program. That is
  // why the check above is an EXPECT, which carries on after a failure.
  other.join();
}

TEST(StatusObservation, ReleaseInsideHandlerDoesNotWait) {
  auto item = AVPlayerItem::initWithURL(URL::fileURLWithPath("/nonexistent.mp4"));
  std::shared_ptr<NSKeyValueObservation> token;
  int calls = 0;
  token = item->observeStatus(NSKeyValueObservingOptionNew, [&](AVPlayerItem&, const auto&) {
    ++calls;
    // Waiting here for the running handler to finish would be a deadlock, as this is that handler.
    token.reset();
  });
  item->setStatus(AVPlayerItemStatus::Failed);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(token, nullptr);
  item->setStatus(AVPlayerItemStatus::ReadyToPlay);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace mw
