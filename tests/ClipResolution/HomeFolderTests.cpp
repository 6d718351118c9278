// The home folder comes from the password database alone: the search folders inside it, newest
// wins across folders, the earlier folder on equal dates, and only the shared folder without an
// entry. Each case runs in a child process whose password database libnss-wrapper provides.
#include <unistd.h>

#include "ResolutionFixture.hpp"

using namespace mw;
using namespace mw::test;

namespace {

const char* const kHomeRole = "home-folder";
const char* const kNoHomeRole = "no-home-folder";

std::string movies(const std::string& home) { return home + "/Movies/Mirawall"; }
std::string container(const std::string& home) {
  return home + "/Library/Containers/com.mirawall.Mirawall/Data/Library/Application Support/Mirawall/SharedSaver";
}

// Runs the child-only tests of one role with a password database of their own.
void runChild(const std::string& role, const std::string& filter, HomeEntry entry) {
  runWithPasswordDatabase(role, filter, entry, [](TempDir& parent, ChildEnvironment& env) {
    // $HOME names a decoy that holds a newer clip: it must never be searched.
    std::string decoy = parent.mkdir("decoy");
    writeFile(movies(decoy) + "/current.mov", "decoy");
    setModificationTime(movies(decoy) + "/current.mov", kMinutes(60));
    env["HOME"] = decoy;
    env["MW_TEST_DECOY"] = decoy;
  });
}

TEST(HomeFolder, SearchesTheHomeFolderOfThePasswordDatabase) {
  runChild(kHomeRole, "HomeFolderChild.*", HomeEntry::Folder);
}

TEST(HomeFolder, WithoutAnEntryOnlyTheSharedFolderIsSearched) {
  runChild(kNoHomeRole, "NoHomeFolderChild.*", HomeEntry::NoEntry);
}

TEST(HomeFolder, AnEmptyHomeFieldNamesNoFolder) {
  runChild(kNoHomeRole, "NoHomeFolderChild.*", HomeEntry::EmptyField);
}

class RoleTest : public ResolutionTest {
 protected:
  void runIn(const char* role) {
    if (childRole() != role) GTEST_SKIP() << "runs only in the child process of a HomeFolder test";
    home = std::getenv("MW_TEST_HOME");
    decoy = std::getenv("MW_TEST_DECOY");
    ResolutionTest::SetUp();
  }
  void TearDown() override {
    if (!home.empty()) clearHome();
    ResolutionTest::TearDown();
  }
  void clearHome() {
    std::filesystem::remove_all(home + "/Movies");
    std::filesystem::remove_all(home + "/Library");
  }
  std::string home, decoy;
};

class HomeFolderChild : public RoleTest {
 protected:
  void SetUp() override { runIn(kHomeRole); }
};

class NoHomeFolderChild : public RoleTest {
 protected:
  void SetUp() override { runIn(kNoHomeRole); }
};

TEST_F(HomeFolderChild, SearchFoldersAreTheHomeFoldersThenTheSharedOne) {
  EXPECT_EQ(Access::clipSearchDirs(), (std::vector<std::string>{movies(home), container(home), shared}));
}

// Only the shared folder's links are checked for their owner: the home folders are the user's own.
TEST_F(HomeFolderChild, ALinkInAHomeFolderIsFollowedWhoeverOwnsIt) {
  const std::string clip = writeFile(home + "/elsewhere/clip.mp4", "a clip");
  const std::string at = movies(home) + "/current.mp4";
  std::filesystem::create_directories(movies(home));
  std::filesystem::create_symlink(clip, at);
  if (::lchown(at.c_str(), 65534, static_cast<gid_t>(-1)) != 0 || ::chown(clip.c_str(), 65534, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "cannot give a file to another user here";
  TempDir round;
  Access::sharedClipFolder() = round.path() + "/Shared";
  expectPublishedClip(Access::resolvedClipURL, at);
  std::filesystem::remove_all(home + "/elsewhere");
}

TEST_F(HomeFolderChild, NewestWinsAcrossFoldersAndEarlierFolderOnEqualDates) {
  struct File {
    int folder;  // 1, 2 or 3
    const char* ext;
    double modified;
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    int expectedFolder;
    const char* expectedExt;
  } cases[] = {
      {"folder 2 at 10:05 beats folder 1 at 10:00", {{1, "mov", kMinutes(0)}, {2, "mov", kMinutes(5)}}, 2, "mov"},
      {"folder 1 beats folder 3 on equal dates", {{1, "mp4", kMinutes(0)}, {3, "mp4", kMinutes(0)}}, 1, "mp4"},
      {"an earlier folder beats a better extension", {{1, "m4v", kMinutes(0)}, {2, "mov", kMinutes(0)}}, 1, "m4v"},
      {"only folder 3", {{3, "mp4", kMinutes(0)}}, 3, "mp4"},
      {"newest of nine",
       {{1, "mov", kMinutes(1)}, {1, "mp4", kMinutes(2)}, {1, "m4v", kMinutes(3)},
        {2, "mov", kMinutes(4)}, {2, "mp4", kMinutes(8)}, {2, "m4v", kMinutes(5)},
        {3, "mov", kMinutes(6)}, {3, "mp4", kMinutes(7)}, {3, "m4v", kMinutes(7.5)}},
       2, "mp4"},
      {"newest of nine in the last place",
       {{1, "mov", kMinutes(1)}, {1, "mp4", kMinutes(2)}, {1, "m4v", kMinutes(3)},
        {2, "mov", kMinutes(4)}, {2, "mp4", kMinutes(5)}, {2, "m4v", kMinutes(5)},
        {3, "mov", kMinutes(6)}, {3, "mp4", kMinutes(7)}, {3, "m4v", kMinutes(9)}},
       3, "m4v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearHome();
    TempDir round;
    Access::sharedClipFolder() = round.path() + "/Shared";
    auto folders = Access::clipSearchDirs();
    ASSERT_EQ(folders.size(), 3u);
    for (auto& f : c.files) publish(folders[static_cast<size_t>(f.folder - 1)], f.ext, f.modified);
    expectPublishedClip(Access::resolvedClipURL,
                        folders[static_cast<size_t>(c.expectedFolder - 1)] + "/current." + c.expectedExt);
  }
}

TEST_F(NoHomeFolderChild, OnlyTheSharedFolderIsSearched) {
  EXPECT_EQ(Access::clipSearchDirs(), std::vector<std::string>{shared});
  // Files where the home folders would be, and in the decoy $HOME, are not found.
  publish(movies(home), "mov", kMinutes(30));
  publish(container(home), "mov", kMinutes(30));
  expectPublishedClip(Access::resolvedClipURL, publish(shared, "mp4", kMinutes(0)));
}

}  // namespace
