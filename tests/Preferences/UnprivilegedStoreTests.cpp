// The store for a user whom permissions stop, which root never is: a folder it may not write makes
// the store unavailable where it holds no file yet, and read-only where it does; a file it may not
// read is neither lost nor overwritten. As root these
// run again as nobody.
#include <pwd.h>

#include "ChildProcess.hpp"
#include "StoreFixture.hpp"

using namespace mw;
using namespace mw::test;

namespace {

// As root, the first test starts this program again under the ids of nobody, with just the
// UnprivilegedStoreChild cases selected, and passes on their result. For any other user it skips
// and those cases run directly. The filter leaves out the starting test, so the child doesn't
// start another.
const char* const kRole = "unprivileged-store";

TEST(UnprivilegedStore, RunsAsAnUnprivilegedUser) {
  if (geteuid() != 0) GTEST_SKIP() << "the UnprivilegedStoreChild cases run directly for this user";
  std::string setpriv = findProgram("setpriv");
  const passwd* nobody = getpwnam("nobody");
  if (setpriv.empty() || !nobody) GTEST_SKIP() << "needs setpriv and the user nobody to drop root";
  TempDir tmp;
  // The user nobody has to pass through this folder to reach its own one below.
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  std::string work = tmp.mkdir("nobody");
  ASSERT_EQ(::chown(work.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  auto result = runSelfAsChild("UnprivilegedStoreChild.*",
                               {{kChildRoleVariable, kRole},
                                {"HOME", work},
                                {"DISPLAY", std::nullopt},
                                {"QT_QPA_PLATFORM", "offscreen"},
                                {"XDG_RUNTIME_DIR", std::nullopt}},
                               {setpriv, "--reuid=" + std::to_string(nobody->pw_uid),
                                "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"});
  EXPECT_TRUE(result.passed()) << "child exited with " << result.status << ":\n" << result.output;
}

class UnprivilegedStoreChild : public StoreTest {
 protected:
  // The check comes before the fixture's set-up, and a skip here keeps the test body from running.
  void SetUp() override {
    if (geteuid() == 0) GTEST_SKIP() << "root may read and write anything";
    StoreTest::SetUp();
  }
};

TEST_F(UnprivilegedStoreChild, ReadOnlyFolderMakesTheStoreUnavailable) {
  tmp.mkdir("config/saverhost");
  // Leaves reading and searching, so only the missing write permission stands in the way.
  ASSERT_EQ(::chmod(folder().c_str(), 0500), 0);
  EXPECT_FALSE(open());
}

// A read-only folder (made so by the user, or by a configuration manager) holds settings that
// count: they are read as ever, and only a change fails, saying so once.
TEST_F(UnprivilegedStoreChild, ReadOnlyFolderIsStillReadAndOnlyWritesFail) {
  const std::string bytes = "[General]\nCustomClipPath=/a.mp4\nIdleMinutes=20\n";
  std::string path = tmp.write(std::string("config/saverhost/") + kModule + ".ini", bytes);
  ASSERT_EQ(::chmod(folder().c_str(), 0555), 0);
  LogCapture capture;
  for (int opened = 0; opened < 2; ++opened) {
    SCOPED_TRACE(opened == 0 ? "parsed" : "remembered from the parse");
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->stringForKey(kKey), "/a.mp4");
    EXPECT_EQ(store->stringForKey("IdleMinutes"), "20");
  }
  auto store = open();
  ASSERT_TRUE(store);
  store->setObject("/b.mp4", kKey);
  EXPECT_FALSE(store->synchronize());
  store->removeObjectForKey(kKey);
  EXPECT_FALSE(store->synchronize());
  EXPECT_EQ(store->stringForKey(kKey), "/a.mp4");
  store.reset();
  EXPECT_EQ(saverLines(capture), std::vector<std::string>{"saverhost: preferences file " + path +
                                                        " cannot be changed: this user may not write its "
                                                        "folder; the change was not saved"});
  EXPECT_EQ(read(path), bytes);
  EXPECT_EQ(open()->stringForKey(kKey), "/a.mp4");
  ::chmod(folder().c_str(), 0700);
}

TEST_F(UnprivilegedStoreChild, UnreadableFileIsNeverOverwritten) {
  std::string path = tmp.write(std::string("config/saverhost/") + kModule + ".ini", "[General]\nCustomClipPath=/a.mp4\n");
  // Write but no read permission is the risky mix: the file could be replaced without its contents
  // ever being seen.
  ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
  LogCapture capture;
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->stringForKey(kKey));
  store->setObject("/b.mp4", kKey);
  EXPECT_FALSE(store->synchronize());
  // A removal rewrites the file as well, so it must be refused like a new value.
  store->removeObjectForKey(kKey);
  EXPECT_FALSE(store->synchronize());
  // Closed before the checks, so a write or a log line on closing would be caught too.
  store.reset();
  EXPECT_EQ(saverLines(capture), std::vector<std::string>{"saverhost: preferences file " + path +
                                                        " could not be read and no copy of it could be "
                                                        "kept; left it unchanged"});
  ::chmod(path.c_str(), 0600);
  EXPECT_EQ(read(path), "[General]\nCustomClipPath=/a.mp4\n");
  EXPECT_TRUE(copiesBeside().empty());
}

}  // namespace
