// A saver view's surroundings for a test: its own config folder, an empty shared clip folder, a
// fixture bundle whose sample is a clip made for the test (or broken, or missing).
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <QGuiApplication>

#include "MirawallSaverView.hpp"
#include "SaverFolders.hpp"
#include "ScreenSaver/ScreenSaverViewWindow.hpp"
#include "TestSupport.hpp"
#include "SaverLogLines.hpp"
#include "Testing/PlatformTesting.hpp"

namespace mw::test {

class SaverFixture : public ::testing::Test {
 protected:
  using Access = MirawallSaverViewTestAccess;

  void SetUp() override {
    folders_.emplace(dir_);
    bundle_ = folders_->bundle();
  }
  void TearDown() override { folders_.reset(); }

  std::string samplePath() const { return folders_->samplePath(); }
  static void pick(const std::string& path) { ASSERT_TRUE(SaverFolders::pick(path)); }
  void giveSample(const ClipSpec& spec = {}) { ASSERT_TRUE(makeClip(samplePath(), spec)); }
  void giveWhiteSample(int width, int height) { ASSERT_TRUE(makeClip(samplePath(), whiteClip(width, height))); }
  void giveBrokenSample() { dir_.write("Fixture.saver/Contents/Resources/sample.mp4", "not a movie"); }
  // A published clip the saver will pick before the sample.
  std::string publish(const std::string& bytes) { return dir_.write("shared/current.mp4", bytes); }
  std::string publishClip(const ClipSpec& spec = {}) {
    std::string path = dir_.path() + "/shared/current.mp4";
    EXPECT_TRUE(makeClip(path, spec));
    return path;
  }

  TempDir dir_;
  std::optional<SaverFolders> folders_;
  std::string bundle_;
};

// For tests that look at what a view puts on screen: they need a real X display, and a renderer
// forced by one test must not leak into the next.
class OnScreenSaverFixture : public SaverFixture {
 protected:
  void SetUp() override {
    SaverFixture::SetUp();
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
  }
  void TearDown() override {
    PlatformTesting::forceRenderer(std::nullopt);
    SaverFixture::TearDown();
  }
};

}  // namespace mw::test
