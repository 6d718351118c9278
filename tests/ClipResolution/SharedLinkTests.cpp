// A symbolic link published in the shared folder, which other local users may be able to write:
// it is followed only where it and the file it names belong to the user (or to the system), and a
// line in the log says why one was passed over. A plain file there plays whoever placed it, and a
// link the user picked plays wherever it points. Ownership by another user is given with lchown,
// which needs the privilege to give files away; without it these cases cannot be made.
#include <sys/stat.h>
#include <unistd.h>

#include "ResolutionFixture.hpp"

using namespace mw;
using namespace mw::test;

namespace {

constexpr uid_t kOtherUser = 65534;  // "nobody"

class SharedLink : public ResolutionTest {
 protected:
  void SetUp() override {
    ResolutionTest::SetUp();
    if (IsSkipped()) return;
    const std::string probe = writeFile(tmp.path() + "/ownership-probe", "x");
    if (::lchown(probe.c_str(), kOtherUser, static_cast<gid_t>(-1)) != 0) GTEST_SKIP() << "cannot give a file to another user here";
  }
  // A link at <shared>/current.mp4 to a clip in the test's folder, each owned as asked.
  std::string link(bool linkOwnedByOther, bool clipOwnedByOther) {
    const std::string clip = writeFile(tmp.path() + "/private/clip.mp4", "the user's own clip");
    std::filesystem::create_directories(shared);
    const std::string at = shared + "/current.mp4";
    std::filesystem::create_symlink(clip, at);
    if (linkOwnedByOther) {
      EXPECT_EQ(::lchown(at.c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
    }
    if (clipOwnedByOther) {
      EXPECT_EQ(::chown(clip.c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
    }
    return at;
  }
};

TEST_F(SharedLink, IsFollowedOnlyWhereItAndItsFileAreTheUsers) {
  struct Case {
    const char* name;
    bool linkOwnedByOther, clipOwnedByOther;
    const char* why;  // nullptr: followed
  } cases[] = {
      {"the user's link to the user's file", false, false, nullptr},
      {"another user's link", true, false, "the link belongs to another user"},
      {"the user's link to another user's file", false, true, "the file it names belongs to another user"},
      {"another user's link to another user's file", true, true, "the link belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(shared);
    std::filesystem::remove_all(tmp.path() + "/private");
    const std::string at = link(c.linkOwnedByOther, c.clipOwnedByOther);
    if (!c.why) {
      expectPublishedClip(Access::newestPublishedClip, at);
      continue;
    }
    LogCapture capture;
    EXPECT_FALSE(Access::newestPublishedClip());
    EXPECT_EQ(saverLines(capture),
              std::vector<std::string>{"Mirawall screensaver: passed over " + at + " in the shared folder: " + c.why});
  }
}

TEST_F(SharedLink, APassedOverLinkHidesNoOtherClip) {
  link(true, false);
  const std::string mov = publish(shared, "mov", kMinutes(0));
  LogCapture capture;
  auto url = Access::newestPublishedClip();
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path(), mov);
}

TEST_F(SharedLink, APlainFileOfAnotherUserStillPlays) {
  const std::string mp4 = publish(shared, "mp4", kMinutes(0));
  ASSERT_EQ(::chown(mp4.c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
  expectPublishedClip(Access::newestPublishedClip, mp4);
}

TEST_F(SharedLink, APickedLinkOfAnotherUserStillPlays) {
  const std::string at = link(true, true);
  pick(at);
  LogCapture capture;
  auto url = Access::resolvedClipURL();
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path(), at);
}

}  // namespace
