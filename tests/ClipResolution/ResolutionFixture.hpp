// The clip resolution suites' shared set-up: a private preferences store, the fixed shared search
// folder and the saver's bundle pointed into the test's own temporary folder, and the real file
// manager restored afterwards. Folders 1 and 2 live in the password database's home folder, which
// only a child process with a password database of its own (libnss-wrapper) can point elsewhere.
#pragma once
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.hpp"
#include "Foundation/NSClassRegistry.hpp"
#include "Foundation/NSFileManager.hpp"
#include "TestSupport.hpp"

namespace mw::test {

using Access = MirawallSaverViewTestAccess;

inline const char* const kPicked = "Mirawall screensaver: playing the clip you picked at ";
inline const char* const kPublished = "Mirawall screensaver: playing current wallpaper at ";
inline const char* const kSample = "Mirawall screensaver: no wallpaper clip found \u2014 using the bundled sample";

inline std::string unreadableLine(const std::string& path) {
  return "Mirawall screensaver: picked clip is gone or unreadable (" + path + ") \u2014 falling back";
}

// 2026-12-18 10:00:00 UTC, and offsets from it.
inline constexpr double kTenOClock = 1797588000.0;
inline constexpr double kMinutes(double m) { return kTenOClock + 60.0 * m; }

// Writes a file at an absolute path, making its folders.
inline std::string writeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

class ResolutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", tmp.path() + "/config");
    savedShared_ = Access::sharedClipFolder();
    shared = tmp.path() + "/Users/Shared/Mirawall";
    Access::sharedClipFolder() = shared;
    if (const NSClass* cls = NSClassRegistry::classNamed("MirawallSaverView")) savedBundle_ = cls->bundlePath;
    bundle = tmp.path() + "/Fixture.saver";
    tmp.mkdir("Fixture.saver/Contents/Resources");
    NSClassRegistry::setBundlePathForTesting("MirawallSaverView", bundle);
    // A developer's own published clip would change every answer; such a machine cannot run these.
    auto dirs = Access::clipSearchDirs();
    for (size_t i = 0; i + 1 < dirs.size() && !ownHome(); ++i)
      for (const char* ext : {"mov", "mp4", "m4v"})
        if (::access((dirs[i] + "/current." + ext).c_str(), F_OK) == 0)
          GTEST_SKIP() << "the home folder holds a published clip: " << dirs[i];
  }

  void TearDown() override {
    NSFileManager::setDefaultManagerForTesting(nullptr);
    Access::sharedClipFolder() = savedShared_;
    NSClassRegistry::setBundlePathForTesting("MirawallSaverView", savedBundle_);
  }

  // Whether this process's home folder is one a parent test made for it.
  static bool ownHome() { return std::getenv("MW_TEST_HOME") != nullptr; }

  void pick(const std::string& path) {
    auto store = Access::moduleDefaults();
    ASSERT_TRUE(store);
    store->setObject(path, "CustomClipPath");
    store->synchronize();
  }
  std::optional<std::string> storedPick() {
    auto store = Access::moduleDefaults();
    return store ? store->stringForKey("CustomClipPath") : std::nullopt;
  }

  // Writes "<folder>/current.<ext>" with a fixed modification time; the saver reads no content.
  std::string publish(const std::string& folder, const std::string& ext, double modified) {
    std::string path = writeFile(folder + "/current." + ext, "published clip");
    setModificationTime(path, modified);
    return path;
  }
  std::string addSample(const std::string& ext) {
    return writeFile(bundle + "/Contents/Resources/sample." + ext, "sample clip");
  }
  TempDir tmp;
  std::string shared;
  std::string bundle;

 private:
  std::unique_ptr<ScopedEnv> config_;
  std::string savedShared_;
  std::string savedBundle_;
};

}  // namespace mw::test

namespace mw::test {

// The lines the saver and the platform wrote, in order; anything else a library may print is left
// out.
inline std::vector<std::string> saverLines(LogCapture& capture) {
  std::vector<std::string> out;
  for (auto& line : capture.lines())
    if (line.rfind("Mirawall screensaver: ", 0) == 0 || line.rfind("saverhost: ", 0) == 0) out.push_back(line);
  return out;
}

}  // namespace mw::test
