// The installed program: cmake --install into a scratch prefix and the Debian package from cpack, each run from where it was put.
#include <gtest/gtest.h>

#include <filesystem>

#include "InstallSupport.hpp"
#include "SaverLogLines.hpp"

namespace mw::test {
namespace {

namespace fs = std::filesystem;

// The files a user gets, relative to the prefix.
const std::vector<std::string> kInstalledFiles = {
    "bin/saverhost",
    "lib/saverhost/MirawallSaver.saver/Contents/Info.ini",
    "lib/saverhost/MirawallSaver.saver/Contents/Linux/libMirawallSaver.so",
    "lib/saverhost/MirawallSaver.saver/Contents/Resources/sample.mp4",
    "share/applications/mirawall-saver.desktop",
    "share/applications/screensavers/mirawall-saver.desktop",
    "share/xscreensaver/config/saverhost.xml",
    "share/metainfo/com.mirawall.MirawallSaver.metainfo.xml",
    "share/man/man1/saverhost.1.gz",
    "share/doc/mirawall-saver/changelog.gz",
    "share/doc/mirawall-saver/copyright",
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
  EXPECT_EQ(saverMessages(explained.out), std::vector<std::string>{kSample});

  auto shown = runProgram(host, {"--window", "320x180", "--stop-after", "1.5"}, env);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.err.find("saverhost: started"), std::string::npos) << shown.err;
  EXPECT_EQ(saverMessages(shown.err), std::vector<std::string>{kSample}) << shown.err;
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

// An installed host looks for its bundle only under its own prefix: it names no path of the tree
// it was built in, and with its own bundle gone it says so rather than take the build tree's,
// which stands here for one that someone planted at that path after the build folder was removed.
TEST(ScratchInstall, NamesNoBuildTreePathAndTakesNoBundleFromThere) {
  TempDir tmp;
  std::string prefix = tmp.path() + "/prefix";
  ASSERT_TRUE(installInto(prefix));
  auto env = QProcessEnvironment::systemEnvironment();
  auto strings = runProgram("strings", {"-a", prefix + "/bin/saverhost"}, env);
  ASSERT_EQ(strings.status, 0) << strings.err;
  EXPECT_EQ(strings.out.find(MW_BUNDLE_DIR), std::string::npos) << "the installed host names " MW_BUNDLE_DIR;

  fs::remove_all(prefix + "/lib/saverhost/MirawallSaver.saver");
  auto user = userEnvironment(tmp.path() + "/user");
  user.remove("DISPLAY");
  auto explained = runProgram(prefix + "/bin/saverhost", {"--explain"}, user);
  EXPECT_EQ(explained.status, 66) << explained.out << explained.err;
  EXPECT_NE(explained.err.find("no saver bundle found beside the program"), std::string::npos) << explained.err;
  EXPECT_EQ(explained.out.find(MW_BUNDLE_DIR), std::string::npos) << explained.out;
}

// A build tree in a shared folder: the bundle beside the program wins over one that another user
// put at ../lib/saverhost.
TEST(BuildTreeHost, TakesTheBundleBesideItBeforeOneAtLibSaverhost) {
  TempDir tmp;
  std::string build = tmp.mkdir("shared/build");
  fs::copy_file(MW_BUILD_DIR "/saverhost", build + "/saverhost");
  fs::permissions(build + "/saverhost", fs::perms::owner_all);
  fs::create_directory_symlink(MW_BUNDLE_DIR, build + "/MirawallSaver.saver");
  std::string planted = tmp.mkdir("shared/lib/saverhost/MirawallSaver.saver/Contents");
  fs::copy_file(MW_BUNDLE_DIR "/Contents/Info.ini", planted + "/Info.ini");
  fs::create_directory_symlink(MW_BUNDLE_DIR "/Contents/Linux", planted + "/Linux");
  fs::create_directory_symlink(MW_BUNDLE_DIR "/Contents/Resources", planted + "/Resources");

  auto user = userEnvironment(tmp.path() + "/user");
  user.remove("DISPLAY");
  auto explained = runProgram(build + "/saverhost", {"--explain"}, user);
  ASSERT_EQ(explained.status, 0) << explained.out << explained.err;
  EXPECT_NE(explained.out.find("Saver: MirawallSaver (" + fs::canonical(MW_BUNDLE_DIR).string() + ")"), std::string::npos)
      << explained.out;
}

// A copy of the built host in a folder of the test's own, with the saver bundles the test puts
// beside it: each has the built bundle's code and sample, and an Info.ini with a display name.
class HostBesideBundles {
 public:
  HostBesideBundles() {
    build_ = tmp_.mkdir("build");
    fs::copy_file(MW_BUILD_DIR "/saverhost", build_ + "/saverhost");
    fs::permissions(build_ + "/saverhost", fs::perms::owner_all);
    env_ = userEnvironment(tmp_.path() + "/user");
    env_.remove("DISPLAY");
  }
  void addBundle(const std::string& name, const std::string& displayName) {
    std::string contents = tmp_.mkdir("build/" + name + "/Contents");
    std::string info = readText(MW_BUNDLE_DIR "/Contents/Info.ini");
    auto at = info.find("DisplayName=");
    info.replace(at, info.find('\n', at) - at, "DisplayName=" + displayName);
    tmp_.write("build/" + name + "/Contents/Info.ini", info);
    fs::create_directory_symlink(MW_BUNDLE_DIR "/Contents/Linux", contents + "/Linux");
    fs::create_directory_symlink(MW_BUNDLE_DIR "/Contents/Resources", contents + "/Resources");
  }
  ProgramRun run(const std::vector<std::string>& args) { return runProgram(build_ + "/saverhost", args, env_); }
  std::string home() const { return tmp_.path() + "/user/home"; }
  std::string build() const { return build_; }

 private:
  TempDir tmp_;
  std::string build_;
  QProcessEnvironment env_;
};

TEST(BuildTreeHost, TheLabelInXScreenSaversListIsTheBundlesDisplayName) {
  HostBesideBundles host;
  host.addBundle("Another.saver", "Another Saver");
  auto run = host.run({"--install-xscreensaver"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::string entry = "\t\t\"Another Saver\" " + fs::canonical(host.build() + "/saverhost").string() + " --root \\n";
  EXPECT_NE(readText(host.home() + "/.xscreensaver").find(entry), std::string::npos) << readText(host.home() + "/.xscreensaver");
  EXPECT_NE(run.out.find("shows only Another Saver"), std::string::npos) << run.out;
}

TEST(BuildTreeHost, WithNoBundleOrSeveralItSaysToNameOne) {
  HostBesideBundles host;
  auto none = host.run({"--explain"});
  EXPECT_EQ(none.status, 66) << none.err;
  EXPECT_EQ(none.err, "saverhost: no saver bundle found beside the program; name one on the command line\n");

  host.addBundle("One.saver", "One");
  host.addBundle("Two.saver", "Two");
  auto several = host.run({"--install-xscreensaver"});
  EXPECT_EQ(several.status, 64) << several.err;
  EXPECT_EQ(several.err, "saverhost: several saver bundles in " + fs::canonical(host.build()).string() +
                             " (One.saver, Two.saver); name the one to show on the command line\n");
  EXPECT_FALSE(fs::exists(host.home() + "/.xscreensaver"));
  auto named = host.run({"--explain", host.build() + "/Two.saver"});
  EXPECT_EQ(named.status, 0) << named.err;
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
  for (const char* package : {"libmpv2", "libqt6widgets6", "libqt6dbus6", "libavformat59", "libx11-6", "libxcb-sync1", "libwayland-client0"})
    EXPECT_NE(depends.find(package), std::string::npos) << package << " missing from: " << depends;
  // The dependencies are read off the binaries, and sanitizer builds leave jemalloc out.
  const bool linksJemalloc = runProgram("readelf", {"-d", MW_BUILD_DIR "/saverhost"}, env).out.find("libjemalloc") != std::string::npos;
  EXPECT_EQ(depends.find("libjemalloc2") != std::string::npos, linksJemalloc) << depends;

  std::string root = tmp.path() + "/root";
  auto extracted = runProgram("dpkg", {"-x", deb, root}, env);
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  for (const auto& file : kInstalledFiles) EXPECT_TRUE(fs::is_regular_file(root + "/usr/" + file)) << file;
  expectInstalledHostPlaysItsBundle(root + "/usr", tmp);
}

}  // namespace
}  // namespace mw::test
