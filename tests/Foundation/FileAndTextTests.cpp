// The file and text helpers every layer shares: a whole-file read that tells a missing file from
// one that cannot be read (and keeps errno for the message), trimming, the stamp in the names of
// files kept aside, and the running program's own path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "Foundation/Date.hpp"
#include "Foundation/FileDescriptorIO.hpp"
#include "Foundation/NSProcessInfo.hpp"
#include "Foundation/TextLines.hpp"
#include "TestSupport.hpp"

using namespace mw;
using namespace mw::test;

TEST(ReadWholeFile, TellsMissingFromUnreadableAndReportsTheFileItRead) {
  TempDir tmp;
  std::string big(200 * 1024, 'x');  // more than one read's buffer
  big[123457] = '\0';
  const std::string path = tmp.write("big.bin", big);
  std::string bytes = "left over";
  struct stat opened {};
  ASSERT_EQ(readWholeFile(path, bytes, &opened), FileRead::Read);
  EXPECT_EQ(bytes, big);
  struct stat now {};
  ASSERT_EQ(::stat(path.c_str(), &now), 0);
  EXPECT_EQ(opened.st_ino, now.st_ino);
  EXPECT_EQ(opened.st_size, now.st_size);

  bytes = "kept";
  EXPECT_EQ(readWholeFile(tmp.path() + "/absent", bytes), FileRead::Missing);
  // A folder opens but cannot be read: a failure, with errno still naming it after the close.
  errno = 0;
  EXPECT_EQ(readWholeFile(tmp.mkdir("folder"), bytes), FileRead::Failed);
  EXPECT_EQ(errno, EISDIR);
  ASSERT_EQ(readWholeFile(tmp.write("empty", ""), bytes), FileRead::Read);
  EXPECT_EQ(bytes, "");
}

TEST(Trimmed, TakesOffOnlyTheGivenBytesAtEitherEnd) {
  struct Case {
    const char* text;
    std::string_view blanks;
    const char* expected;
  } cases[] = {
      {"  key = value \r", kLineBlanks, "key = value"},
      {"\t\r \t", kLineBlanks, ""},
      {"", kLineBlanks, ""},
      {"inner  spaces", kLineBlanks, "inner  spaces"},
      {" entry\r", " \t", "entry\r"},
      {"comm\n", kWhitespace, "comm"},
      {"\v\f word \n", kWhitespace, "word"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimmed(c.text, c.blanks), c.expected) << '"' << c.text << '"';
}

TEST(DateFileNameStamp, NamesTheLocalSecond) {
  struct Case {
    const char* zone;
    int64_t seconds, nanoseconds;
    const char* expected;
  } cases[] = {
      {"UTC", 0, 0, "19700101-000000"},
      {"UTC", 1797588000, 999999999, "20261218-100000"},
      // A nanosecond before 1970 belongs to the second before it.
      {"UTC", -1, 999999999, "19691231-235959"},
      {"UTC-2", 0, 0, "19700101-020000"},
  };
  for (const auto& c : cases) {
    ScopedEnv zone("TZ", c.zone);
    ::tzset();
    EXPECT_EQ(Date::fromTimespec(c.seconds, c.nanoseconds).fileNameStamp(), c.expected) << c.zone << " " << c.seconds;
  }
  ::tzset();
}

TEST(NSProcessInfo, NamesThisProgram) {
  const std::string path = NSProcessInfo::executablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '/');
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR));
  EXPECT_EQ(path.substr(path.rfind('/') + 1), NSProcessInfo::processName());
}
