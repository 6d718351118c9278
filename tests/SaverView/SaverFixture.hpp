// A saver view's surroundings for a test: its own config folder, an empty shared clip folder, a
// fixture bundle whose sample is a clip made for the test (or broken, or missing), and captured
// log lines.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <QGuiApplication>

#include "Foundation/NSClassRegistry.hpp"
#include "MirawallSaverView.hpp"
#include "ScreenSaver/ScreenSaverViewWindow.hpp"
#include "TestSupport.hpp"
#include "Testing/PlatformTesting.hpp"

namespace mw::test {

class SaverFixture : public ::testing::Test {
 protected:
  using Access = MirawallSaverViewTestAccess;
  static constexpr const char* kPrefix = "Mirawall screensaver: ";

  void SetUp() override {
    config_.emplace("XDG_CONFIG_HOME", dir_.mkdir("config"));
    savedShared_ = Access::sharedClipFolder();
    Access::sharedClipFolder() = dir_.mkdir("shared");
    bundle_ = dir_.mkdir("Fixture.saver");
    dir_.mkdir("Fixture.saver/Contents/Resources");
    NSClassRegistry::setBundlePathForTesting("MirawallSaverView", bundle_);
  }
  void TearDown() override {
    Access::sharedClipFolder() = savedShared_;
    NSClassRegistry::setBundlePathForTesting("MirawallSaverView", "");
  }

  std::string samplePath() const { return bundle_ + "/Contents/Resources/sample.mp4"; }
  void giveSample(const ClipSpec& spec = {}) { ASSERT_TRUE(makeClip(samplePath(), spec)); }
  // A clip of one bright colour, so that any bar or border shows as a dark pixel.
  static bool makeWhiteClip(const std::string& path, int width, int height) {
    return run("ffmpeg -nostdin -loglevel error -y -f lavfi -i 'color=c=white:size=" + std::to_string(width) + "x" +
               std::to_string(height) + ":rate=30:duration=1' -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + path +
               "'") == 0;
  }
  void giveWhiteSample(int width, int height) { ASSERT_TRUE(makeWhiteClip(samplePath(), width, height)); }
  void giveBrokenSample() { dir_.write("Fixture.saver/Contents/Resources/sample.mp4", "not a movie"); }
  // A published clip the saver will pick before the sample.
  std::string publish(const std::string& bytes) { return dir_.write("shared/current.mp4", bytes); }
  std::string publishClip(const ClipSpec& spec = {}) {
    std::string path = dir_.path() + "/shared/current.mp4";
    EXPECT_TRUE(makeClip(path, spec));
    return path;
  }

  TempDir dir_;
  std::optional<ScopedEnv> config_;
  std::string savedShared_;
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
