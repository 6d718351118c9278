// The installed program: cmake --install into a scratch prefix and the Debian package from cpack, each run from where it was put.
#include <gtest/gtest.h>

#include <filesystem>

#include "InstallSupport.hpp"

namespace mw::test {
namespace {

namespace fs = std::filesystem;

const char* const kSampleLine = "Mirawall screensaver: no wallpaper clip found \u2014 using the bundled sample";

// The files a user gets, relative to the prefix.
const std::vector<std::string> kInstalledFiles = {
    "bin/saverhost",
    "lib/saverhost/MirawallSaver.saver/Contents/Info.ini",
    "lib/saverhost/MirawallSaver.saver/Contents/Linux/libMirawallSaver.so",
    "lib/saverhost/MirawallSaver.saver/Contents/Resources/sample.mp4",
    "share/applications/mirawall-saver.desktop",
    "share/xscreensaver/config/saverhost.xml",
    "share/man/man1/saverhost.1",
};

// Runs the host found under `prefix` on the bundle installed beside it: --explain without a
// display, then a short run in a window. The user has an empty home folder of their own, so the
// sample is what plays.
void expectInstalledHostPlaysItsBundle(const std::string& prefix, const TempDir& tmp) {
  std::string host = prefix + "/bin/saverhost";
  auto env = userEnvironment(tmp.path() + "/user");
  usePasswordDatabase(env, tmp, tmp.path() + "/user/home");

  auto noDisplay = env;
  noDisplay.remove("DISPLAY");
  auto explained = runProgram(host, {"--explain"}, noDisplay);
  ASSERT_EQ(explained.status, 0) << explained.out << explained.err;
  std::string bundle = fs::canonical(prefix + "/lib/saverhost/MirawallSaver.saver").string();
  EXPECT_NE(explained.out.find("Saver: MirawallSaver (" + bundle + ")"), std::string::npos) << explained.out;
  EXPECT_EQ(saverMessages(explained.out), std::vector<std::string>{kSampleLine});

  auto shown = runProgram(host, {"--window", "320x180", "--stop-after", "1.5"}, env);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.err.find("saverhost: started"), std::string::npos) << shown.err;
  EXPECT_EQ(saverMessages(shown.err), std::vector<std::string>{kSampleLine}) << shown.err;
}

TEST(ScratchInstall, PutsEveryFileInPlaceAndTheHostRunsOnTheBundleBesideIt) {
  TempDir tmp;
  std::string prefix = tmp.path() + "/prefix";
  std::string log;
  ASSERT_TRUE(installInto(prefix, &log)) << log;
  for (const auto& file : kInstalledFiles) EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;

  // The installed host takes its libraries from the prefix, not from the build tree.
  auto libraries = runProgram("ldd", {prefix + "/bin/saverhost"}, QProcessEnvironment::systemEnvironment());
  auto at = libraries.out.find("libPlatform");
  ASSERT_NE(at, std::string::npos) << libraries.out;
  auto platformLine = libraries.out.substr(at, libraries.out.find('\n', at) - at);
  EXPECT_NE(platformLine.find(fs::canonical(prefix).string() + "/bin/../lib/saverhost/"), std::string::npos) << libraries.out;

  expectInstalledHostPlaysItsBundle(prefix, tmp);
}

TEST(ScratchInstall, StillRunsAfterThePrefixIsMoved) {
  TempDir tmp;
  ASSERT_TRUE(installInto(tmp.path() + "/first"));
  fs::rename(tmp.path() + "/first", tmp.path() + "/moved");
  expectInstalledHostPlaysItsBundle(tmp.path() + "/moved", tmp);
}

TEST(DebianPackage, DeclaresItsDependenciesAndRunsFromWhereDpkgPutsIt) {
  if (!onPath("dpkg-deb") || !onPath("cpack")) GTEST_SKIP() << "dpkg-deb or cpack is missing";
  TempDir tmp;
  auto env = QProcessEnvironment::systemEnvironment();
  auto packed = runProgram("cpack", {"-G", "DEB", "-B", tmp.path() + "/out", "--config", MW_BUILD_DIR "/CPackConfig.cmake"},
                           env, 300000);
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
  std::string deb;
  for (const auto& entry : fs::directory_iterator(tmp.path() + "/out"))
    if (entry.path().extension() == ".deb") deb = entry.path().string();
  ASSERT_FALSE(deb.empty()) << packed.out;

  auto field = [&](const std::string& name) {
    auto run = runProgram("dpkg-deb", {"-f", deb, name}, env);
    return run.out;
  };
  EXPECT_EQ(field("Package"), "mirawall-saver\n");
  std::string depends = field("Depends");
  for (const char* package : {"libmpv2", "libqt6widgets6", "libqt6dbus6", "libavformat59", "libx11-6", "libxcb-sync1", "libwayland-client0", "libjemalloc2"})
    EXPECT_NE(depends.find(package), std::string::npos) << package << " missing from: " << depends;

  std::string root = tmp.path() + "/root";
  auto extracted = runProgram("dpkg", {"-x", deb, root}, env);
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  for (const auto& file : kInstalledFiles) EXPECT_TRUE(fs::is_regular_file(root + "/usr/" + file)) << file;
  expectInstalledHostPlaysItsBundle(root + "/usr", tmp);
}

}  // namespace
}  // namespace mw::test
