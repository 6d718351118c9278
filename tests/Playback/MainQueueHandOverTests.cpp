// What another thread hands to the main queue, as a player's event thread and mpv's render-update
// callback do: the block, and what it holds, are written on that thread and read on the main
// thread. This suite runs under ThreadSanitizer as well, with nothing of ours suppressed: the
// hand-over must order the two by itself.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/Dispatch.hpp"
#include "TestSupport.hpp"

namespace mw {
namespace {

using namespace std::chrono_literals;

TEST(MainQueueHandOver, BlocksPostedFromAnotherThreadRunOnTheMainThreadInOrderWithWhatTheyHold) {
  constexpr size_t kBlocks = 8;
  // Written only by the blocks, on the main thread.
  struct Seen {
    std::vector<std::string> texts;
    bool allOnTheMainThread = true;
  } seen;
  // Nothing but the queue may order the poster's writes before the main thread's reads: the
  // blocks share no reference count with the main thread, the main thread takes them straight
  // from Qt's queue rather than through its event loop's wake-up (whose file descriptor would
  // order them too), and it joins the poster only after the reads.
  std::thread poster([&seen] {
    for (size_t i = 0; i < kBlocks; ++i) {
      DispatchQueue::main().async([&seen, text = "block " + std::to_string(i)] {
        seen.allOnTheMainThread = seen.allOnTheMainThread && DispatchQueue::isMainThread();
        seen.texts.push_back(text);
      });
    }
  });
  auto giveUp = std::chrono::steady_clock::now() + 20s;
  while (seen.texts.size() < kBlocks && std::chrono::steady_clock::now() < giveUp) {
    QCoreApplication::sendPostedEvents();
    std::this_thread::yield();
  }
  bool all = seen.texts.size() >= kBlocks;
  poster.join();
  ASSERT_TRUE(all);
  EXPECT_TRUE(seen.allOnTheMainThread);
  for (size_t i = 0; i < kBlocks; ++i) EXPECT_EQ(seen.texts[i], "block " + std::to_string(i));
}

}  // namespace
}  // namespace mw
