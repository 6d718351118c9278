// saverhost's answer to bad input: one clear line on standard error and a sysexits status, never a crash; and --post with and without a bus.
#include <gtest/gtest.h>

#include <sysexits.h>

#include <filesystem>
#include <optional>

#include "HostProcess.hpp"
#include "OneConnectionProxy.hpp"

namespace mw::test {
namespace {

// Bundles that are wrong in one way each, made from the built one.
class BadBundles {
 public:
  BadBundles() {
    namespace fs = std::filesystem;
    const std::string real = MW_BUNDLE_DIR;
    file = dir_.write("plain-file.saver", "not a folder");
    missing = dir_.path() + "/Missing.saver";

    junk = dir_.path() + "/Junk.saver";
    dir_.write("Junk.saver/Contents/Info.ini", "[Bundle]\nPrincipalClass=MirawallSaverView\nExecutable=libJunk.so\n");
    dir_.write("Junk.saver/Contents/Linux/libJunk.so", "this is not a shared library\n");

    otherClass = dir_.path() + "/OtherClass.saver";
    dir_.write("OtherClass.saver/Contents/Info.ini",
               "[Bundle]\nPrincipalClass=SomeOtherSaverView\nExecutable=libMirawallSaver.so\n");
    fs::create_directories(otherClass + "/Contents/Linux");
    fs::copy_file(real + "/Contents/Linux/libMirawallSaver.so", otherClass + "/Contents/Linux/libMirawallSaver.so");

    noInfo = dir_.mkdir("NoInfo.saver/Contents/Linux");
    noInfo = dir_.path() + "/NoInfo.saver";

    noLibrary = dir_.path() + "/NoLibrary.saver";
    dir_.write("NoLibrary.saver/Contents/Info.ini", "[Bundle]\nPrincipalClass=MirawallSaverView\nExecutable=libGone.so\n");

    climbing = dir_.path() + "/Climbing.saver";
    dir_.write("Climbing.saver/Contents/Info.ini",
               "[Bundle]\nPrincipalClass=MirawallSaverView\nExecutable=../../../evil.so\n");
  }
  std::string file, missing, junk, otherClass, noInfo, noLibrary, climbing;

 private:
  TempDir dir_;
};

struct BadCase {
  const char* name;
  std::vector<std::string> args;  // "@name" stands for the bundle of that name
  int status;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class HostBadInput : public ::testing::TestWithParam<BadCase> {
 protected:
  void SetUp() override { env_ = home_.environment(); }
  std::string expand(const std::string& arg) {
    if (arg == "@file") return bundles_.file;
    if (arg == "@missing") return bundles_.missing;
    if (arg == "@junk") return bundles_.junk;
    if (arg == "@otherClass") return bundles_.otherClass;
    if (arg == "@noInfo") return bundles_.noInfo;
    if (arg == "@noLibrary") return bundles_.noLibrary;
    if (arg == "@climbing") return bundles_.climbing;
    if (arg == "@unwritableLog") return home_.path("no/such/folder/frames.log");
    return arg;
  }
  HostHome home_;
  BadBundles bundles_;
  QProcessEnvironment env_;
};

TEST_P(HostBadInput, OneLineAndASysexitsStatus) {
  std::vector<std::string> args;
  for (const auto& a : GetParam().args) args.push_back(expand(a));
  auto run = runHost(args, env_);
  EXPECT_EQ(run.status, GetParam().status) << run.errors;
  ASSERT_EQ(run.errorLines.size(), 1u) << run.errors;
  EXPECT_EQ(run.errorLines.front().rfind("saverhost: ", 0), 0u) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostBadInput,
    ::testing::Values(
        // What each bad command line says is told in CommandLineTests; this one is the wiring.
        BadCase{"UnknownOption", {"--fly"}, EX_USAGE},
        BadCase{"WindowIdThatDoesNotExist", {"--window-id", "0x1ffffe0", MW_BUNDLE_DIR}, EX_UNAVAILABLE},
        BadCase{"BundlePathIsAFile", {"--window", "320x200", "@file"}, EX_NOINPUT},
        BadCase{"MissingBundle", {"--window", "320x200", "@missing"}, EX_NOINPUT},
        BadCase{"BundleWithoutInfo", {"--window", "320x200", "@noInfo"}, EX_DATAERR},
        BadCase{"LibraryNamedOutsideTheBundle", {"--window", "320x200", "@climbing"}, EX_DATAERR},
        BadCase{"LibraryMissing", {"--window", "320x200", "@noLibrary"}, EX_UNAVAILABLE},
        BadCase{"LibraryThatDoesNotLoad", {"--window", "320x200", "@junk"}, EX_UNAVAILABLE},
        BadCase{"PrincipalClassMissing", {"--window", "320x200", "@otherClass"}, EX_SOFTWARE},
        BadCase{"FrameLogCannotBeWritten", {"--window", "320x200", "--frame-log", "@unwritableLog", MW_BUNDLE_DIR},
                EX_CANTCREAT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostCommandLine, HelpSpeaksToTheUserAndSucceeds) {
  HostProcess host;
  HostHome home;
  ASSERT_TRUE(host.start({"--help"}, home.environment()));
  EXPECT_EQ(host.finish(), 0);
  std::string out = host.output();
  EXPECT_NE(out.find("Usage: saverhost"), std::string::npos) << out;
  EXPECT_NE(out.find("--window WxH"), std::string::npos) << out;
  EXPECT_NE(out.find("--post NAME"), std::string::npos) << out;
}

TEST(HostCommandLine, NoDisplayIsOneLineNotACrash) {
  HostHome home;
  auto env = home.environment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  auto run = runHost({"--window", "320x200", MW_BUNDLE_DIR}, env);
  EXPECT_EQ(run.status, EX_UNAVAILABLE) << run.errors;
  EXPECT_EQ(run.errorLines.size(), 1u) << run.errors;
}

// An X server that lets the host's own check through and then refuses Qt (as one that resets when
// its last client leaves does for a moment): still one line and EX_UNAVAILABLE, not Qt's abort.
TEST(HostCommandLine, DisplayThatFailsAfterTheCheckIsOneLineNotACrash) {
  PrivateDisplay x(320, 200);
  ASSERT_TRUE(x.ok());
  // A display number far above any server's, whose socket this proxy is the only one to bind:
  // runs of this test at once on one machine each take a number of their own.
  std::optional<OneConnectionProxy> proxy;
  int number = 5000 + ::getpid() % 1000;
  for (int tries = 0; tries < 1000; ++tries, ++number) {
    proxy.emplace("/tmp/.X11-unix/X" + std::to_string(number), "/tmp/.X11-unix/X" + x.name().substr(1));
    if (proxy->ok()) break;
  }
  ASSERT_TRUE(proxy->ok());
  HostHome home;
  auto env = home.environment();
  env.insert("DISPLAY", QString(":%1").arg(number));
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  auto run = runHost({"--window", "320x200", MW_BUNDLE_DIR}, env);
  EXPECT_EQ(run.status, EX_UNAVAILABLE) << run.errors;
  EXPECT_EQ(run.errorLines.size(), 1u) << run.errors;
  EXPECT_GE(proxy->connections(), 2) << "Qt never tried the display after the check";
}

TEST(HostPost, SucceedsOnABusAndFailsWithOneLineWithout) {
  HostHome home;
  EXPECT_EQ(postWithHost("com.mirawall.test.hello", home.environment()), 0);
  auto env = home.environment();
  env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString("unix:path=" + home.path("no-bus-here")));
  auto run = runHost({"--post", "com.mirawall.test.hello"}, env);
  EXPECT_EQ(run.status, EX_UNAVAILABLE) << run.errors;
  EXPECT_EQ(run.errorLines.size(), 1u) << run.errors;
}

}  // namespace
}  // namespace mw::test
