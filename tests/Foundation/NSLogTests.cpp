// The general log: the line's prefix, and how the format's placeholders take their arguments.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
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

// Conversions that the arguments cannot fill as written never reach snprintf: %Lf would read a
// long double, %hf and %lld-style lengths on a double mean nothing, %#d and %05c are undefined,
// and a width of ten digits would ask for gigabytes. Each is printed as it stands and takes no
// argument, so the next conversion gets the value meant for it; what is defined still works.
TEST(NSLogFormat, OnlyConversionsTheArgumentsSupportTakeThem) {
  struct Case {
    std::string format;
    std::vector<NSLogArgument> args;
    std::string expected;
  } cases[] = {
      {"%Lf then %.1f", {2.5}, "%Lf then 2.5"},
      {"%Le %LG %La", {1.0, 2.0, 3.0}, "%Le %LG %La"},
      {"%hf %hhg %llf %zf %jf %tf %qf", {1.0}, "%hf %hhg %llf %zf %jf %tf %qf"},
      {"%Ld %Lx then %d", {5LL}, "%Ld %Lx then 5"},
      {"%#d %#u %05c %.2c then %x", {255LL}, "%#d %#u %05c %.2c then ff"},
      {"%ls %l@ then %@", {std::string("x")}, "%ls %l@ then x"},
      {"%2147483648d %.9999f then %d", {7LL}, "%2147483648d %.9999f then 7"},
      // Defined forms keep working: "l" on a double, "#" with hex and floating, wide fields.
      {"%lf %#x %#o %#.0f", {1.5, 255LL, 8LL, 3.0}, "1.500000 0xff 010 3."},
      {"[%5d] [%-4s] [%999d]", {42LL, std::string("ab"), 1LL}, "[   42] [ab] [" + std::string(998, ' ') + "1]"},
      {"%.999f", {1.0}, "1." + std::string(999, '0')},
      // A double too large for an integer conversion saturates rather than overflowing.
      {"%d %d %d", {1e300, -1e300, std::nan("")}, "9223372036854775807 -9223372036854775808 0"},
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
