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
