// saverhost --install-xscreensaver run as a program on a user's ~/.xscreensaver: the wiring of
// HOME, this program's own path and the bundle's display name. What each shape of file gets, and
// links, backups and unreadable files, are in XScreenSaverEditTests.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "InstallSupport.hpp"

namespace mw::test {
namespace {

namespace fs = std::filesystem;

const std::string kHost = MW_BUILD_DIR "/saverhost";
// The line the host adds for itself, labelled with the built bundle's display name; the build
// tree's path needs no quoting.
const std::string kEntry = "\t\t\"Mirawall\" " + fs::canonical(kHost).string() + " --root \\n";

class XScreenSaverFile : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = userEnvironment(tmp_.path());
    home_ = tmp_.path() + "/home";
    file_ = home_ + "/.xscreensaver";
  }
  ProgramRun install() { return runProgram(kHost, {"--install-xscreensaver"}, env_); }

  TempDir tmp_;
  QProcessEnvironment env_;
  std::string home_, file_;
};

TEST_F(XScreenSaverFile, AddsTheEntryOnceKeepsTheOldFileAndTellsTheUser) {
  const std::string before = "mode: one\nprograms: maze -root \\n\ntimeout: 0:10:00\n";
  tmp_.write("home/.xscreensaver", before);
  auto first = install();
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(readText(file_), "mode: one\nprograms: maze -root \\n\\\n" + kEntry + "\ntimeout: 0:10:00\n");
  auto backups = backupsIn(home_);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(readText(backups[0]), before);
  EXPECT_NE(first.out.find("saverhost: added Mirawall at the end of the programs list in " + file_), std::string::npos)
      << first.out;
  EXPECT_NE(first.out.find(backups[0]), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("choose \"Mirawall\" in xscreensaver-settings"), std::string::npos) << first.out;

  auto second = install();
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("nothing changed"), std::string::npos) << second.out;
  EXPECT_EQ(backupsIn(home_).size(), 1u);
}

TEST_F(XScreenSaverFile, AFileThatCannotBeReadIsOneLineAndAFailingStatus) {
  fs::create_directory(file_);
  auto run = install();
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.err.rfind("saverhost: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("nothing changed"), std::string::npos) << run.err;
}

TEST_F(XScreenSaverFile, WithoutHomeItSaysSoAndTouchesNothing) {
  env_.remove("HOME");
  auto run = install();
  EXPECT_EQ(run.status, 78);  // EX_CONFIG
  EXPECT_NE(run.err.find("HOME"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(file_));
}

}  // namespace
}  // namespace mw::test
