// The host as programs that start it leave it: standard descriptors closed (xautolock closes
// output and error), no XDG_RUNTIME_DIR (MATE hands its hacks few variables). It runs as it
// would from a shell, and says nothing on standard error that the user did not cause.
#include <gtest/gtest.h>

#include <fstream>

#include "HostProcess.hpp"
#include "PrivateDisplay.hpp"

namespace mw::test {
namespace {

// The first and last time in a frame log; {0, 0} for an empty one.
std::pair<double, double> frameSpan(const std::string& frameLog) {
  std::ifstream in(frameLog);
  double time = 0, position = 0, first = 0, last = 0;
  int view = 0;
  bool any = false;
  while (in >> time >> position >> view) {
    if (!any) first = time;
    any = true;
    last = time;
  }
  return {first, last};
}

struct ClosedCase {
  const char* name;
  const char* redirections;  // as a shell closes them before it runs the host
};
void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

class HostWithClosedDescriptors : public ::testing::TestWithParam<ClosedCase> {};

// A closed standard stream is no reason to stop: the saver plays for as long as it was asked to,
// and ends with status 0.
TEST_P(HostWithClosedDescriptors, PlaysItsWholeTimeAndEndsWithStatusZero) {
  PrivateDisplay display(640, 360);
  ASSERT_TRUE(display.ok());
  HostHome home;
  ASSERT_FALSE(home.pickWhiteClip().empty());
  auto env = home.environment();
  display.applyTo(env);
  env.remove("WAYLAND_DISPLAY");
  std::string frames = home.path("frames"), status = home.path("status");
  std::string command = "'" + kHostPath + "' --window 320x180 --stop-after 3 --frame-log '" + frames + "' '" MW_BUNDLE_DIR "' " +
                        GetParam().redirections + "; echo $? > '" + status + "'";
  QProcess shell;
  shell.setProcessEnvironment(env);
  shell.start("sh", {"-c", QString::fromStdString(command)});
  ASSERT_TRUE(shell.waitForFinished(60000));
  EXPECT_EQ(readLines(status), std::vector<std::string>{"0"});
  auto [first, last] = frameSpan(frames);
  // Frames come at 30 a second for the 3 s asked for; the host that stopped at once drew none.
  EXPECT_GE(last - first, 2.5) << "the saver played from " << first << " to " << last;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, HostWithClosedDescriptors,
    ::testing::Values(ClosedCase{"OutputAndError", "1>&- 2>&-"}, ClosedCase{"AllThree", "0<&- 1>&- 2>&-"}),
    [](const auto& info) { return std::string(info.param.name); });

struct QuietCase {
  const char* name;
  std::vector<std::string> args;
};
void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

class HostWithoutRuntimeFolder : public ::testing::TestWithParam<QuietCase> {};

// Without XDG_RUNTIME_DIR, standard error holds only the host's and the saver's own lines, not
// Qt's warning about the variable, which the user cannot act on.
TEST_P(HostWithoutRuntimeFolder, WritesOnlyItsOwnLines) {
  PrivateDisplay display(640, 360);
  ASSERT_TRUE(display.ok());
  HostHome home;
  auto env = home.environment();
  display.applyTo(env);
  env.remove("WAYLAND_DISPLAY");
  env.remove("XDG_RUNTIME_DIR");
  // Where Qt, or the host, would make a folder of its own.
  env.insert("TMPDIR", QString::fromStdString(home.dir().mkdir("tmp")));
  auto run = runHost(GetParam().args, env);
  EXPECT_EQ(run.status, 0) << run.errors;
  for (const auto& line : run.errorLines)
    EXPECT_TRUE(line.rfind("saverhost: ", 0) == 0 || line.find("Mirawall screensaver: ") != std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HostWithoutRuntimeFolder,
    ::testing::Values(QuietCase{"Explain", {"--explain", MW_BUNDLE_DIR}},
                      QuietCase{"Window", {"--window", "320x180", "--stop-after", "1", MW_BUNDLE_DIR}},
                      QuietCase{"InstallXScreenSaver", {"--install-xscreensaver"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mw::test
