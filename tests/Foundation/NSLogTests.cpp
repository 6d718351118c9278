// The general log: the line's prefix, and how the format's placeholders take their arguments.
#include <gtest/gtest.h>

#include <regex>

#include "Foundation/NSLog.hpp"
#include "TestSupport.hpp"

using namespace mw;

TEST(NSLogFormat, FillsPlaceholdersInOrder) {
  struct Case {
    std::string format;
    std::vector<NSLogArgument> args;
    std::string expected;
  } cases[] = {
      {"plain", {}, "plain"},
      {"at %@ now", {std::string("/a b/ç.mp4")}, "at /a b/ç.mp4 now"},
      {"built (%.0fx%.0f)", {460.0, 230.0}, "built (460x230)"},
      {"rounds %.0f", {229.6}, "rounds 230"},
      {"100%% sure %d", {42LL}, "100% sure 42"},
      {"missing %@", {}, "missing (null)"},
      {"text %@ \xE2\x80\x94 dash", {std::string("x")}, "text x \xE2\x80\x94 dash"},
      {"a %@ with a %s", {std::string("%@"), std::string("%s")}, "a %@ with a %s"},
  };
  for (auto& c : cases) EXPECT_EQ(NSLogFormat(c.format, c.args), c.expected) << c.format;
}

TEST(NSLogLine, IsOneLineWithDateTimeProcessAndIds) {
  test::LogCapture capture;
  NSLog("Mirawall screensaver: playing current wallpaper at %@", "/tmp/x.mp4");
  capture.lines();
  // Read the raw line again through a second capture of the same call.
  char path[] = "/tmp/mirawall-raw-XXXXXX";
  int fd = mkstemp(path);
  int saved = dup(2);
  dup2(fd, 2);
  NSLog("hello %@", "world");
  dup2(saved, 2);
  close(saved);
  lseek(fd, 0, SEEK_SET);
  char buf[512] = {0};
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  unlink(path);
  ASSERT_GT(n, 0);
  std::string line(buf, static_cast<size_t>(n));
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \S+\[\d+:\d+\] hello world\n)")))
      << line;
}
