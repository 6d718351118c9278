// A process where the media player cannot start (libmpv refuses any numeric locale but "C"; a
// locale compiled into the test's folder makes that real): the saver logs why it shows no clip,
// tries the bundled sample once, logs that failure too, and stops there.
#include <clocale>
#include <cstdlib>

#include "../SaverView/SaverFixture.hpp"
#include "AVFoundation/AVPlayerItem.hpp"
#include "SaverLogLines.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

class NoMediaPlayer : public SaverFixture {
 protected:
  void SetUp() override {
    SaverFixture::SetUp();
    std::string locales = dir_.mkdir("locales");
    if (run("localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "no locale sources to build a locale from";
    locpath_.emplace("LOCPATH", locales);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "the built locale does not load";
  }
  void TearDown() override {
    std::setlocale(LC_NUMERIC, "C");
    SaverFixture::TearDown();
  }
  std::optional<ScopedEnv> locpath_;
};

TEST_F(NoMediaPlayer, FailureIsLoggedAndTheSampleIsTriedOnce) {
  giveSample();
  std::string clip = publishClip();
  LogCapture log;
  auto view = MirawallSaverView::initWithFrame(NSMakeRect(0, 0, 320, 180), false);
  ASSERT_TRUE(view);
  view->startAnimation();
  ASSERT_TRUE(waitUntil([&] { return Access::didFallBackToSample(*view); }, 20s));
  auto sample = Access::player(*view)->currentItem();
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->url().path(), samplePath());
  ASSERT_TRUE(waitUntil([&] { return sample->status() == AVPlayerItemStatus::Failed; }, 20s));
  // The status is stored before its handler logs: wait for the line, then for what it handed on.
  ASSERT_TRUE(waitUntil([&] { return log.linesSoFarStartingWith(kPrefix).size() >= 4; }));
  drainMainQueue();
  view->stopAnimation();
  auto lines = log.linesStartingWith(kPrefix);
  const std::string reason = unplayableLine("the media player could not start");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], kPublished + clip);
  EXPECT_EQ(lines[1], reason);
  EXPECT_EQ(lines[2], kSample);
  EXPECT_EQ(lines[3], reason);
}

}  // namespace
}  // namespace mw::test
