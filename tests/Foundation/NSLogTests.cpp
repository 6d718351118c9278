// The general log: the line's prefix, and how the format's placeholders take their arguments.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <sstream>
#include <thread>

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
      // Conversions it does not know are printed as they stand and take no argument.
      {"wrote %n here %@", {std::string("x")}, "wrote %n here x"},
      {"star %*d then %d", {7LL}, "star %*d then 7"},
      {"%ld %lu %x %c", {-5LL, 5LL, 255LL, 65LL}, "-5 5 ff A"},
      {"trailing %", {}, "trailing %"},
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

TEST(NSLogLine, ControlCharactersInValuesStayOnTheLine) {
  test::LogCapture capture;
  NSLog("picked %@ now", std::string("/a\nMirawall screensaver: forged\r\x1b[2J\tb.mp4"));
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{"picked /a\\nMirawall screensaver: forged\\r\\x1B[2J\tb.mp4 now"});
}

TEST(NSLogLine, LinesFromManyThreadsNeverInterleave) {
  test::LogCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) NSLog("thread %d line %d %@", t, i, std::string(200, 'a' + t));
    });
  for (auto& th : threads) th.join();
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 400u);
  std::regex whole(R"(thread (\d) line \d+ ([a-h])\2{199})");
  for (auto& l : lines) EXPECT_TRUE(std::regex_match(l, whole)) << l.substr(0, 80);
}

namespace {

// The whole lines, prefix and all, that `write` sends to standard error.
std::vector<std::string> rawLines(const std::function<void()>& write) {
  char path[] = "/tmp/mirawall-raw-XXXXXX";
  int fd = mkstemp(path);
  int saved = dup(2);
  dup2(fd, 2);
  write();
  dup2(saved, 2);
  close(saved);
  lseek(fd, 0, SEEK_SET);
  std::string all;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(n));
  close(fd);
  unlink(path);
  std::vector<std::string> lines;
  std::istringstream in(all);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "[pid:tid] message" of a raw line.
std::string idsAndMessage(const std::string& line) {
  std::smatch m;
  if (!std::regex_search(line, m, std::regex(R"(\[(\d+:\d+)\] (.*)$)"))) return "no ids in: " + line;
  return m[1].str() + " " + m[2].str();
}

std::string ids(long pid, long tid) { return std::to_string(pid) + ":" + std::to_string(tid); }

}  // namespace

// Each line names the process and thread that wrote it: the main thread, another thread, and a
// child made by fork after both had logged, whose ids are its own.
TEST(NSLogLine, IdsAreThoseOfTheWritingProcessAndThread) {
  long threadId = 0;
  pid_t child = -1;
  auto lines = rawLines([&] {
    NSLog("main before");
    std::thread([&] {
      threadId = static_cast<long>(syscall(SYS_gettid));
      NSLog("other thread");
    }).join();
    child = fork();
    if (child == 0) {
      NSLog("child");
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    NSLog("main after");
  });
  const long self = static_cast<long>(getpid());
  const long mainThread = static_cast<long>(syscall(SYS_gettid));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(idsAndMessage(lines[0]), ids(self, mainThread) + " main before");
  EXPECT_EQ(idsAndMessage(lines[1]), ids(self, threadId) + " other thread");
  EXPECT_EQ(idsAndMessage(lines[2]), ids(child, child) + " child");
  EXPECT_EQ(idsAndMessage(lines[3]), ids(self, mainThread) + " main after");
}
