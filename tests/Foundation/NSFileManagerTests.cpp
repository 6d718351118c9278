// The file manager on the real file system: readability as access(2) answers it, attributes with
// their modification date, symbolic links, and the seam that replaces the default manager.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Foundation/NSFileManager.hpp"
#include "Testing/PlatformTesting.hpp"
#include "TestSupport.hpp"

using namespace mw;

TEST(NSFileManager, ReadabilityIsWhatAccessAnswers) {
  test::TempDir tmp;
  std::string file = tmp.write("clip.mp4", "x");
  std::string folder = tmp.mkdir("folder");
  std::filesystem::create_symlink(file, tmp.path() + "/link");
  std::filesystem::create_symlink(tmp.path() + "/nowhere", tmp.path() + "/dangling");
  auto& files = NSFileManager::defaultManager();
  // Both questions are asked of a link's target, so the dangling link neither exists nor can be
  // read. A path that goes on below a regular file and the empty path answer false as well.
  struct Case {
    std::string path;
    bool readable, exists;
  } cases[] = {
      {file, true, true},
      {folder, true, true},
      {tmp.path() + "/link", true, true},
      {tmp.path() + "/dangling", false, false},
      {tmp.path() + "/missing.mp4", false, false},
      {file + "/below-a-file", false, false},
      {"", false, false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(files.isReadableFileAtPath(c.path), c.readable) << c.path;
    EXPECT_EQ(files.fileExistsAtPath(c.path), c.exists) << c.path;
  }
  ::chmod(file.c_str(), 0);
  // Root passes over the permission bits, so the expected answer depends on the effective user and
  // the test also holds when run as root. The file can still be deleted afterwards, as that needs
  // rights on its folder only.
  EXPECT_EQ(files.isReadableFileAtPath(file), geteuid() == 0) << "only root reads a mode 000 file";
}

TEST(NSFileManager, AttributesCarryTheModificationDate) {
  test::TempDir tmp;
  std::string file = tmp.write("clip.mov", "twelve bytes");
  // The half second shows that fractions survive: a date cut to whole seconds would miss by 0.5,
  // far beyond the tolerance of 1e-6.
  test::setModificationTime(file, 1797588000.5);
  auto a = NSFileManager::defaultManager().attributesOfItemAtPath(file);
  ASSERT_TRUE(a);
  ASSERT_TRUE(a->modificationDate);
  EXPECT_NEAR(a->modificationDate->timeIntervalSince1970(), 1797588000.5, 1e-6);
  EXPECT_EQ(a->size, 12u);
  EXPECT_TRUE(a->isRegularFile);
  EXPECT_FALSE(a->isDirectory);

  std::filesystem::create_symlink(file, tmp.path() + "/link");
  auto viaLink = NSFileManager::defaultManager().attributesOfItemAtPath(tmp.path() + "/link");
  ASSERT_TRUE(viaLink);
  // The link was created just now and has a date of its own, so equal dates mean the target was
  // asked.
  EXPECT_EQ(viaLink->modificationDate, a->modificationDate) << "a final link is followed";

  auto folder = NSFileManager::defaultManager().attributesOfItemAtPath(tmp.path());
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->isDirectory);
  EXPECT_FALSE(NSFileManager::defaultManager().attributesOfItemAtPath(tmp.path() + "/missing"));
  EXPECT_FALSE(NSFileManager::defaultManager().attributesOfItemAtPath(""));
}

TEST(NSFileManager, TestManagerReplacesTheDefaultUntilReset) {
  struct NothingReadable : NSFileManager {
    bool isReadableFileAtPath(const std::string&) const override { return false; }
  };
  test::TempDir tmp;
  std::string file = tmp.write("clip.mp4", "x");
  // The replacement holds for the whole process until it is reset with nullptr, and later tests
  // would otherwise find nothing readable. The checks in between are EXPECT and not ASSERT, so a
  // failure still reaches the reset.
  PlatformTesting::replaceDefaultFileManager(std::make_shared<NothingReadable>());
  EXPECT_FALSE(NSFileManager::defaultManager().isReadableFileAtPath(file));
  EXPECT_TRUE(NSFileManager::defaultManager().fileExistsAtPath(file)) << "what it does not override stays real";
  PlatformTesting::replaceDefaultFileManager(nullptr);
  EXPECT_TRUE(NSFileManager::defaultManager().isReadableFileAtPath(file));
}
