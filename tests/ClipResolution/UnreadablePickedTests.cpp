// A picked clip that the real user may not read (mode 000) is passed over like a missing one. The
// user must not be root, for whom every file is readable: as root the case runs again as nobody.
#include <pwd.h>
#include <sys/stat.h>

#include "ResolutionFixture.hpp"

using namespace mw;
using namespace mw::test;

namespace {

const char* const kRole = "unreadable-pick";

void unreadablePickFallsBack(const std::string& folder) {
  std::string picked = writeFile(folder + "/Picked/private clip.mp4", "picked");
  ASSERT_EQ(::chmod(picked.c_str(), 0), 0);
  ASSERT_FALSE(NSFileManager::defaultManager().isReadableFileAtPath(picked));
  std::string sample = writeFile(folder + "/Child.saver/Contents/Resources/sample.mp4", "s");
  PlatformTesting::setClassBundlePath("MirawallSaverView", folder + "/Child.saver");
  auto store = Access::moduleDefaults();
  ASSERT_TRUE(store);
  store->setObject(picked, "CustomClipPath");
  store->synchronize();

  LogCapture capture;
  auto url = Access::resolvedClipURL();
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path(), sample);
  EXPECT_EQ(saverLines(capture), (std::vector<std::string>{unreadableLine(picked), kSample}));
  EXPECT_EQ(Access::moduleDefaults()->stringForKey("CustomClipPath"), picked);
}

class UnreadablePick : public ResolutionTest {};

TEST_F(UnreadablePick, ModeZeroFileFallsBack) {
  if (geteuid() != 0) {
    unreadablePickFallsBack(tmp.path());
    return;
  }
  std::string setpriv = findProgram("setpriv");
  const passwd* nobody = getpwnam("nobody");
  if (setpriv.empty() || !nobody) GTEST_SKIP() << "needs setpriv and the user nobody to drop root";
  // The child works in a folder of its own that the unprivileged user owns.
  std::string work = tmp.mkdir("nobody");
  ASSERT_EQ(::chown(work.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  std::map<std::string, std::optional<std::string>> env = {
      {kChildRoleVariable, kRole},
      {"MW_TEST_WORK", work},
      {"HOME", work},
      {"XDG_CONFIG_HOME", work + "/config"},
      // The display's authority file belongs to root: the child draws nothing and needs none.
      {"DISPLAY", std::nullopt},
      {"QT_QPA_PLATFORM", "offscreen"},
      {"XDG_RUNTIME_DIR", std::nullopt},
  };
  auto result = runSelfAsChild("UnreadablePickChild.*", env,
                               {setpriv, "--reuid=" + std::to_string(nobody->pw_uid),
                                "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"});
  EXPECT_TRUE(result.passed()) << "child exited with " << result.status << ":\n" << result.output;
}

class UnreadablePickChild : public ResolutionTest {
 protected:
  void SetUp() override {
    if (childRole() != kRole) GTEST_SKIP() << "runs only in the child process of UnreadablePick";
    ResolutionTest::SetUp();
  }
};

TEST_F(UnreadablePickChild, ModeZeroFileFallsBack) {
  ASSERT_NE(geteuid(), 0u);
  unreadablePickFallsBack(std::getenv("MW_TEST_WORK"));
}

}  // namespace
