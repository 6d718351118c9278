// File URLs keep their path exactly, and give back its last component.
#include <gtest/gtest.h>

#include "Foundation/URL.hpp"

using namespace mw;

TEST(URLPath, KeepsThePathAsGiven) {
  // Nothing is tidied: double slashes, "/./", spaces and relative paths come back byte for byte.
  for (std::string p : {"/a/b.mp4", "/with space/é ü.mov", "relative/x.m4v", "/a//b/./c.mp4"})
    EXPECT_EQ(URL::fileURLWithPath(p).path(), p);
}

// A trailing slash is skipped, so "/a/b/" gives "b", while the root gives "/".
TEST(URLPath, LastPathComponent) {
  struct Case {
    std::string path, last;
  } cases[] = {{"/a/b/clip.mp4", "clip.mp4"}, {"/a/b/", "b"}, {"/", "/"}, {"clip.mov", "clip.mov"},
               {"/Movies/Mirawall/current.mp4", "current.mp4"}, {"/x/a clip — ü.m4v", "a clip — ü.m4v"}};
  for (auto& c : cases) EXPECT_EQ(URL::fileURLWithPath(c.path).lastPathComponent(), c.last) << c.path;
}

TEST(URLPath, AbsoluteStringIsPercentEncoded) {
  // Encoding works on UTF-8 bytes, so ü becomes %C3%BC; slashes stay.
  EXPECT_EQ(URL::fileURLWithPath("/a b/ü.mp4").absoluteString(), "file:///a%20b/%C3%BC.mp4");
}
