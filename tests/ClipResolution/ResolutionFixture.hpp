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
#include "Foundation/NSFileManager.hpp"
#include "SaverFolders.hpp"
#include "SaverLogLines.hpp"
#include "Testing/PlatformTesting.hpp"
#include "TestSupport.hpp"

namespace mw::test {

using Access = MirawallSaverViewTestAccess;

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
    // No folder made: each test makes those it needs, and the saver meets the others missing.
    folders_.emplace(tmp, SaverFolders::Options{.shared = "Users/Shared/Mirawall", .makeFolders = false});
    shared = folders_->shared();
    bundle = folders_->bundle();
    // A developer's own published clip would change every answer; such a machine cannot run these.
    auto dirs = Access::clipSearchDirs();
    for (size_t i = 0; i + 1 < dirs.size() && !ownHome(); ++i)
      for (const char* ext : {"mov", "mp4", "m4v"})
        if (::access((dirs[i] + "/current." + ext).c_str(), F_OK) == 0)
          GTEST_SKIP() << "the home folder holds a published clip: " << dirs[i];
  }

  void TearDown() override {
    PlatformTesting::replaceDefaultFileManager(nullptr);
    folders_.reset();
  }

  // Whether this process's home folder is one a parent test made for it.
  static bool ownHome() { return std::getenv("MW_TEST_HOME") != nullptr; }

  static void pick(const std::string& path) { ASSERT_TRUE(SaverFolders::pick(path)); }
  static std::optional<std::string> storedPick() { return SaverFolders::storedPick(); }

  // Writes "<folder>/current.<ext>" with a fixed modification time; the saver reads no content.
  std::string publish(const std::string& folder, const std::string& ext, double modified) {
    std::string path = writeFile(folder + "/current." + ext, "published clip");
    setModificationTime(path, modified);
    return path;
  }
  // The search (one of the saver's) answers the clip at `expected` and logs one line, naming it
  // as published; with `expected` empty it answers nothing and logs nothing.
  template <typename Search>
  static void expectPublishedClip(Search search, const std::string& expected, const char* note = "") {
    LogCapture capture;
    auto url = search();
    if (expected.empty()) {
      EXPECT_FALSE(url);
      EXPECT_TRUE(saverLines(capture).empty());
      return;
    }
    ASSERT_TRUE(url);
    EXPECT_EQ(url->path(), expected);
    EXPECT_EQ(saverLines(capture), std::vector<std::string>{kPublished + expected}) << note;
  }
  std::string addSample(const std::string& ext) {
    return writeFile(bundle + "/Contents/Resources/sample." + ext, "sample clip");
  }
  TempDir tmp;
  std::string shared;
  std::string bundle;

 private:
  std::optional<SaverFolders> folders_;
};

}  // namespace mw::test
