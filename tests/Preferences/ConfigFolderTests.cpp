// Where the store lives when neither XDG_CONFIG_HOME nor HOME names a folder: the password
// database's home folder, and no store at all without one (never "/.config"). Each case runs in a
// child process whose password database libnss-wrapper provides.
#include "ChildProcess.hpp"
#include "StoreFixture.hpp"

using namespace mw;
using namespace mw::test;

namespace {

const char* const kRole = "config-folder";

void runChild(HomeEntry entry, const std::string& filter) {
  runWithPasswordDatabase(kRole, filter, entry, [](TempDir&, ChildEnvironment& env) {
    env["HOME"] = std::nullopt;
    env["XDG_CONFIG_HOME"] = std::nullopt;
  });
}

TEST(ConfigFolder, WithoutHomeTheStoreIsInThePasswordDatabasesHome) {
  runChild(HomeEntry::Folder, "ConfigFolderChild.StoreIsInTheDatabasesHome");
}

TEST(ConfigFolder, WithoutAnyHomeThereIsNoStore) {
  runChild(HomeEntry::NoEntry, "ConfigFolderChild.NoStore");
  runChild(HomeEntry::EmptyField, "ConfigFolderChild.NoStore");
}

class ConfigFolderChild : public ::testing::Test {
 protected:
  void SetUp() override {
    if (childRole() != kRole) GTEST_SKIP() << "runs only in the child process of a ConfigFolder test";
  }
};

TEST_F(ConfigFolderChild, StoreIsInTheDatabasesHome) {
  std::string home = std::getenv("MW_TEST_HOME");
  auto store = ScreenSaverDefaults::defaultsForModuleWithName(kModule);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->filePath(), home + "/.config/saverhost/" + kModule + ".ini");
  store->setObject("/videos/a.mp4", kKey);
  EXPECT_TRUE(store->synchronize());
}

TEST_F(ConfigFolderChild, NoStore) {
  EXPECT_FALSE(ScreenSaverDefaults::defaultsForModuleWithName(kModule));
  EXPECT_EQ(ScreenSaverDefaults::pathForModule(kModule), "");
}

}  // namespace
