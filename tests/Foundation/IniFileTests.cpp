// The INI dialect of every INI file the house reads and writes, as tables: what a line reads as
// (comments, sections, quoting, escapes, line ends, a byte order mark, damage, keys given twice,
// very long lines), that a file parsed and written again is the same bytes, what a change does to
// the lines around it, and the file's replacement on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Foundation/FileDescriptorIO.hpp"
#include "Foundation/IniFile.hpp"
#include "TestSupport.hpp"

using namespace mw;

namespace {

// One row of the reading table: a whole file, one lookup in it, and two expected answers that do
// not depend on each other. A damaged file can still give the value, as an unclosed "[Bundle"
// header still gives k, and an undamaged one can give none, as a list does.
struct ReadCase {
  const char* name;
  // A std::string because a row may hold a NUL byte. Such a row passes its length too, since a
  // bare literal would end at the NUL.
  std::string bytes;
  // The empty string asks for the root: keys under [General], in any letter case, and keys ahead
  // of the first header. "General" asks for the section that the file spells [%General].
  const char* section;
  const char* key;
  // Nothing means that no text can be given: the key is absent, its value is a list or another
  // type, or its line is damaged. "k=" is different and reads as the empty string.
  std::optional<std::string> text;
  // Speaks for the whole file, not for the key looked up: where the quote of k is never closed, j
  // still reads as w and the flag is set.
  bool damaged;
};

// 307200 bytes, used as a single line. It has to stand above kReads, which copies it while the
// globals are initialized in their order of definition.
const std::string kLongValue(300 * 1024, 'v');

// Hex escapes take digits for as long as they follow, so \x41\x20ac\x1g\101 reads as A, then
// U+20AC, then byte 1 and a plain g, then octal 101, which is A again. Where a key is given twice
// the last line decides even if it is no text: k=1 followed by k=a,b gives nothing, not 1.
const ReadCase kReads[] = {
    {"empty file", "", "", "k", std::nullopt, false},
    {"plain key in [General]", "[General]\nk=/videos/a.mp4\n", "", "k", "/videos/a.mp4", false},
    {"last line without a break", "[General]\nk=v", "", "k", "v", false},
    {"key before any section", "k=v\n[Other]\nx=1\n", "", "k", "v", false},
    {"[general] in any case is the root", "[GENERAL]\nk=v\n", "", "k", "v", false},
    {"[%General] is a section named General", "[%General]\nk=v\n", "General", "k", "v", false},
    {"section of its own", "[General]\nk=1\n[Other]\nk=2\n", "Other", "k", "2", false},
    {"section names and keys unescaped", "[a%20b]\nk%23%U00e9\\x=v\n", "a b", "k#\u00e9/x", "v", false},
    {"section header with blanks and a comment", "  [ Bundle ]  ; note\nk=v\n", "Bundle", "k", "v", false},
    {"semicolon comment", "; by hand\n[General]\nk=v\n", "", "k", "v", false},
    {"hash comment", "# by hand\n[General]\n  #k=other\nk=v\n", "", "k", "v", false},
    {"comment after a value", "[General]\nk=a ; the rest\n", "", "k", "a", false},
    {"blanks around key and value", "[General]\n\t k \t=  a  b \t\n", "", "k", "a  b", false},
    {"'=' and '#' inside a value", "[General]\nk=a=b#c\n", "", "k", "a=b#c", false},
    {"quotes keep blanks, ';', ',' and '='", "[General]\nk=\" a; b, c=d \"\n", "", "k", " a; b, c=d ", false},
    {"quoted and plain parts join", "[General]\nk=\"a b\"c\n", "", "k", "a bc", false},
    {"named escapes", "[General]\nk=\\a\\b\\f\\n\\r\\t\\v\\\"\\'\\?\\\\\n", "", "k", "\a\b\f\n\r\t\v\"'?\\", false},
    {"hex and octal escapes", "[General]\nk=\\x41\\x20ac\\x1g\\101\n", "", "k", "A\u20ac\x01gA", false},
    {"a surrogate pair in two escapes", "[General]\nk=\\xd83d\\xde00\n", "", "k", "\U0001F600", false},
    {"a NUL written as an escape", "[General]\nk=a\\0\\x31\n", "", "k", std::string("a\0" "1", 3), false},
    {"unknown escape dropped with its backslash", "[General]\nk=a\\qb\\,c\n", "", "k", "abc", false},
    {"escaped ';' does not end the value", "[General]\nk=a\\;b\n", "", "k", "ab", false},
    {"empty value", "[General]\nk=\n", "", "k", "", false},
    {"a list is not text", "[General]\nk=/a, /b\n", "", "k", std::nullopt, false},
    {"a list of one is not text", "[General]\nk=/a,\n", "", "k", std::nullopt, false},
    {"byte array", "[General]\nk=@ByteArray(/a.mp4)\n", "", "k", std::nullopt, false},
    {"variant", "[General]\nk=@Variant(\\0\\0\\0\\x2)\n", "", "k", std::nullopt, false},
    {"invalid", "[General]\nk=@Invalid()\n", "", "k", std::nullopt, false},
    {"rectangle", "[General]\nk=@Rect(1 2 3 4)\n", "", "k", std::nullopt, false},
    {"not quite a rectangle is text", "[General]\nk=@Rect(1 2)\n", "", "k", "@Rect(1 2)", false},
    {"@String is the text inside", "[General]\nk=@String(a)\n", "", "k", "a", false},
    {"@@ is a leading @", "[General]\nk=@@Variant(x)\n", "", "k", "@Variant(x)", false},
    {"an unknown @ word is text", "[General]\nk=@foo\n", "", "k", "@foo", false},
    {"CR LF breaks", "[General]\r\nk=v\r\n\r\nj=w\r\n", "", "k", "v", false},
    {"CR breaks", "[General]\rk=v\rj=w\r", "", "j", "w", false},
    {"byte order mark", "\xEF\xBB\xBF[General]\nk=v\n", "", "k", "v", false},
    {"non-ASCII text", "[General]\nk=/\u00c9t\u00e9 \u2014 \U0001F600.mov\n", "", "k", "/\u00c9t\u00e9 \u2014 \U0001F600.mov", false},
    {"key given twice: the last", "[General]\nk=1\n k = 2\n", "", "k", "2", false},
    {"key before any section and in [General]: the last", "k=1\n[General]\nk=2\n", "", "k", "2", false},
    {"key in two blocks of one section: the last", "[A]\nk=1\n[B]\nk=x\n[A]\nk=2\n", "A", "k", "2", false},
    {"keys are case-sensitive", "[General]\nK=1\n", "", "k", std::nullopt, false},
    {"key given twice, the last a list", "[General]\nk=1\nk=a,b\n", "", "k", std::nullopt, false},
    {"very long line", "[General]\nk=" + kLongValue + "\n", "", "k", kLongValue, false},
    {"section without its bracket: read as that section", "[Bundle\nk=v\n", "Bundle", "k", "v", true},
    {"section with more after it", "[Bundle] x\nk=v\n", "Bundle", "k", "v", true},
    {"empty section name", "[]\nk=v\n", "", "k", "v", true},
    {"line that is no key", "[General]\nk=v\nno key here\n", "", "k", "v", true},
    {"key with no name", "[General]\n=v\n", "", "", std::nullopt, true},
    {"';' before '='", "[General]\nk;x=v\n", "", "k", std::nullopt, true},
    {"quote never closed", "[General]\nk=\"a\nj=w\n", "", "j", "w", true},
    {"trailing backslash", "[General]\nk=a\\\nj=w\n", "", "k", std::nullopt, true},
    {"NUL byte", std::string("[General]\nk=v\0\n", 14), "", "k", std::nullopt, true},
    {"not UTF-8", "[General]\nk=/\xff\xfe\nj=w\n", "", "j", "w", true},
    {"overlong '/'", "[General]\nk=..\xc0\xaflib.so\n", "", "k", std::nullopt, true},
    {"UTF-16 surrogate in UTF-8", "[General]\nk=\xed\xa0\x80\n", "", "k", std::nullopt, true},
    {"truncated UTF-8 at the end", "[General]\nk=\xe2\x80", "", "k", std::nullopt, true},
};

TEST(IniFile, ReadsEachKindOfLine) {
  for (const ReadCase& c : kReads) {
    SCOPED_TRACE(c.name);
    IniFile file = IniFile::parse(c.bytes);
    // Compares optionals, so a missing text and an empty one cannot pass for each other.
    EXPECT_EQ(file.text(c.section, c.key), c.text);
    EXPECT_EQ(file.isDamaged(), c.damaged);
    // Parsing keeps every byte: written again unchanged, the file is the same.
    EXPECT_EQ(file.bytes(), c.bytes);
  }
}

struct WriteCase {
  const char* name;
  std::string bytes;
  const char* section;
  const char* key;
  std::optional<std::string> value;  // nothing: removed
  // The complete file after the change, so a row also fails when a neighbouring line, comment or
  // line break is altered.
  std::string expected;
};

// A character that could be taken for one more hex digit must be escaped after a hex escape: byte
// 1 followed by the digit 1 becomes \x1\x31, because \x11 would read back as one byte, while the g
// after the next \x1 can stay plain. New keys go straight after the section's last key, ahead of
// the blank line and comment that lead to the next section. A new section at the end is set off by
// a blank line, after a missing final break is supplied.
const WriteCase kWrites[] = {
    {"new file", "", "", "k", "v", "[General]\nk=v\n"},
    {"in place, with how the key was written and the comment after it", "; mine\n[General]\n  k = old ; why\nz=1\n",
     "", "k", "new", "; mine\n[General]\n  k = new ; why\nz=1\n"},
    {"after the section's last key", "[General]\na=1\n\n; next\n[Other]\nx=1\n", "", "k", "v",
     "[General]\na=1\nk=v\n\n; next\n[Other]\nx=1\n"},
    {"after a header with no key", "[General]\n; nothing yet\n", "", "k", "v", "[General]\nk=v\n; nothing yet\n"},
    {"root key before any section", "a=1\n[Other]\nx=1\n", "", "k", "v", "a=1\nk=v\n[Other]\nx=1\n"},
    {"new root section at the end", "[Other]\nx=1", "", "k", "v", "[Other]\nx=1\n\n[General]\nk=v\n"},
    {"new named section", "[General]\nk=1\n", "a/b c", "n", "v", "[General]\nk=1\n\n[a\\b%20c]\nn=v\n"},
    {"a section named General", "", "General", "n", "v", "[%General]\nn=v\n"},
    {"CR LF kept, and taken by new lines", "[General]\r\nk=1\r\n", "", "j", "2", "[General]\r\nk=1\r\nj=2\r\n"},
    {"byte order mark kept", "\xEF\xBB\xBF[General]\nk=1\n", "", "k", "2", "\xEF\xBB\xBF[General]\nk=2\n"},
    {"key given twice: the last changed", "[General]\nk=1\nk=2\n", "", "k", "3", "[General]\nk=1\nk=3\n"},
    {"removed wherever it is given", "[General]\nk=1\na=x\nk=2\n[General]\nk=3\n[O]\nk=4\n", "", "k", std::nullopt,
     "[General]\na=x\n[General]\n[O]\nk=4\n"},
    {"escaped as QSettings writes it", "", "", "k", "\"a\\\" \t\n\r\x01" "1\x01g \u00e9",
     "[General]\nk=\\\"a\\\\\\\" \\t\\n\\r\\x1\\x31\\x1g \u00e9\n"},
    {"a NUL in the text", "", "", "k", std::string("@a\0" "2", 4), "[General]\nk=@String(@a\\0\\x32)\n"},
    {"quoted for ',', ';', '=' and blanks at either end", "", "", "k", " a,b;c=d ", "[General]\nk=\" a,b;c=d \"\n"},
    {"a leading @ doubled", "", "", "k", "@Variant(x)", "[General]\nk=@@Variant(x)\n"},
    {"key escaped", "", "", "sp ace#\u00e9\u2014", "v", "[General]\nsp%20ace%23%E9%U2014=v\n"},
    {"bytes that are not UTF-8 become U+FFFD", "", "", "k", "a\xff", "[General]\nk=a\uFFFD\n"},
};

TEST(IniFile, ChangesKeepEveryOtherLine) {
  for (const WriteCase& c : kWrites) {
    SCOPED_TRACE(c.name);
    IniFile file = IniFile::parse(c.bytes);
    // Asks whether a value is present, not whether it is empty: an empty string would be set as
    // text, and only nothing removes the key.
    if (c.value) file.setText(c.section, c.key, *c.value);
    else file.remove(c.section, c.key);
    EXPECT_EQ(file.bytes(), c.expected);
  }
}

// Holds writer and parser to each other: whatever text goes in, the parser must give the same text
// back, even where it looks like a list, a comment, a header or a typed value.
TEST(IniFile, EveryTextWrittenReadsBackUnchanged) {
  // Some literals are split for the C++ compiler's sake: "\0" "0f" is a NUL, a 0 and an f, whereas
  // "\00f" would be only a NUL and an f.
  const std::string values[] = {
      "", " ", "plain", "  both ends  ", "\"", "\\", "\\n", "a,b", ";", "=", "@", "@@", "@ByteArray(x)", "@String(x)",
      std::string("\0", 1), std::string("\0" "0f", 3), "\x1f" "F", "\x7f", "line\nbreak\r\n", "tab\tvtab\v",
      "\u00e9\u2014\U0001F600", "[General]", "#", "%41", "/a, b and c.mp4", kLongValue,
  };
  for (const std::string& value : values) {
    // Cut to 40 bytes so that a failure with kLongValue does not print all 300 KiB.
    SCOPED_TRACE(value.substr(0, 40));
    IniFile file;
    file.setText("", "k", value);
    // The same text goes into a named section as well, which also shows that the first value does
    // not spill over into the lines after it.
    file.setText("S", "k", value);
    // A second object parses the bytes, so the answers come from the written form and not from
    // what the first one holds in memory.
    IniFile again = IniFile::parse(file.bytes());
    EXPECT_EQ(again.text("", "k"), value);
    EXPECT_EQ(again.text("S", "k"), value);
    EXPECT_FALSE(again.isDamaged());
  }
}

TEST(IniFile, DroppingDamageKeepsWhatReads) {
  // Four kinds of damage in one file: a header without its bracket, a line that is no key, a value
  // that is not UTF-8, and text after a header.
  IniFile file = IniFile::parse("[General\nk=1\nno key\nj=\xff\n[Other] x\nz=2\n");
  ASSERT_TRUE(file.isDamaged());
  file.dropDamage();
  EXPECT_FALSE(file.isDamaged());
  // Damaged headers are mended, not dropped, because the keys below depend on them: without
  // [Other], z would end up in the root section. The two damaged key lines have nothing to keep
  // and go.
  EXPECT_EQ(file.bytes(), "[General]\nk=1\n[Other]\nz=2\n");
}

TEST(IniFile, SaveReplacesTheFileWholeOrNotAtAll) {
  test::TempDir tmp;
  std::string path = tmp.write("a.ini", "[General]\nk=1\n");
  struct stat before {};
  // Taken before the save, as the inode number is what later tells a replaced file from one
  // written in place.
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  IniFile file = IniFile::parse("[General]\nk=1\n");
  file.setText("", "k", "2");
  std::string why;
  ASSERT_TRUE(file.save(path, 0600, why)) << why;
  std::string bytes;
  ASSERT_EQ(readWholeFile(path, bytes), FileRead::Read);
  EXPECT_EQ(bytes, "[General]\nk=2\n");
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed into place";
  // The mask leaves only the permission bits, since st_mode also carries the file type.
  EXPECT_EQ(after.st_mode & 0777, 0600u);

  // The parent folder does not exist, and save is expected to fail rather than create it.
  EXPECT_FALSE(file.save(tmp.path() + "/missing/a.ini", 0600, why));
  EXPECT_EQ(why, "No such file or directory");
  size_t entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(tmp.path())) ++entries;
  // Only a.ini may remain. The count also covers the failed save, which must leave neither a
  // temporary file nor a new folder behind.
  EXPECT_EQ(entries, 1u) << "no temporary file is left";
}

}  // namespace
