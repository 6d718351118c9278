// What the store checks in its file's bytes, as a table: which files QSettings would take in
// whole, and which a rewrite would lose lines of. Line ends of either kind, a last line without
// one, and lines that are only blanks are part of every case.
#include <gtest/gtest.h>

#include <string>

#include "ScreenSaver/IniFileCheck.hpp"

using namespace mw;

namespace {

struct Case {
  const char* name;
  std::string bytes;
  bool looksLikeIni;
  bool rewriteDropsLines;
};

const Case kCases[] = {
    {"empty", "", true, false},
    {"one key", "[General]\nCustomClipPath=/videos/a.mp4\n", true, false},
    {"last line without a break", "[General]\nCustomClipPath=/videos/a.mp4", true, false},
    {"CR LF breaks and blank lines", "[General]\r\n\r\n  CustomClipPath = /a.mp4 \r\n \t\r\n", true, false},
    {"key before any section", "CustomClipPath=/a.mp4\n", true, false},
    {"same key in two sections", "[A]\nk=1\n[B]\nk=2\n", true, false},
    {"same key in General, named and not", "k=1\n[General]\nk=2\n", true, true},
    {"key given twice", "[General]\nk=1\n  k =2\n", true, true},
    {"semicolon comment", "; by hand\n[General]\nk=1\n", true, true},
    {"hash comment", "[General]\n#k=1\n", true, true},
    {"section without its bracket", "[General\nk=1\n", false, false},
    {"line that is no key", "[General]\nk=1\nno key here\n", false, false},
    {"key with no name", "[General]\n=value\n", false, false},
    {"NUL byte", std::string("[General]\nk=1\n\0\n", 15), false, false},
    {"not UTF-8", "[General]\nk=/\xff\xfe\n", false, false},
};

TEST(IniFileCheck, TellsSoundFilesAndLinesARewriteDrops) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IniFileCheck::looksLikeIni(c.bytes), c.looksLikeIni);
    // A rewrite is only ever asked of a file that looks like INI.
    if (c.looksLikeIni) {
      EXPECT_EQ(IniFileCheck::rewriteDropsLines(c.bytes), c.rewriteDropsLines);
    }
  }
}

}  // namespace
