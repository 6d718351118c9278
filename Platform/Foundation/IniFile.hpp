// An INI file as its lines, in the one dialect that every INI file of the house is read and written
// in (a bundle's Info.ini, a module's preferences, the host's own settings). Any thread; a value.
//
// The dialect is the INI format of Qt 6's QSettings, so that a file it wrote reads the same and a
// file written here reads the same to it, with three differences that lose nothing it wrote: a
// line whose first non-blank is '#' is a comment, as one beginning with ';' is (QSettings writes a
// '#' in a key as %23, so no line of its own begins with one); a leading UTF-8 byte order mark is
// not part of the first line; and a rewrite gives back every line it did not change as it was
// (comments, spacing, order, line ends, keys given twice), where QSettings writes the whole file
// anew. A quoted value or a backslash escape never runs on into the next line here.
// - Lines end in LF, CR LF or CR. A line is blank, a comment, "[section]" (then blanks or a
//   comment), or "key=value". Any other line (no '=', no key, no closing bracket or quote, a
//   trailing backslash, a NUL, bytes that are not well-formed UTF-8) is damage: it reads as
//   nothing, and isDamaged() tells.
// - Outside quotes a ';' ends the line's value; the rest is a comment.
// - "[General]", in any case, is the root section "", as are keys before any section; "[%General]"
//   is the section "General". Other section names and keys stand for themselves, with %XX (a
//   Latin-1 character), %UXXXX (a UTF-16 unit) and '\' (a '/') unescaped.
// - A value loses the blanks around it; "..." keep blanks, ';', ',' and '='; the escapes are \a \b
//   \f \n \r \t \v \" \' \? \\, \x and hex digits, \ and octal digits (UTF-16 units); a backslash
//   before any other character drops both. A ',' outside quotes makes the value a list, and
//   "@ByteArray(...)", "@Variant(...)", "@DateTime(...)", "@Rect(a b c d)", "@Size(a b)",
//   "@Point(a b)" and "@Invalid()" a value of another type: neither is text. "@String(...)" is
//   the text inside (a text that holds a NUL is written so), and "@@" a text's leading "@".
// - Of a key given twice in a section, also in two blocks of one section, the last counts.
#pragma once
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/PlatformExport.hpp"

namespace mw {

class MW_PLATFORM_EXPORT IniFile {
 public:
  // The largest INI file that is parsed. A file holds a few short values (a path is at most 4 KB);
  // a file past this is damage, not settings.
  static constexpr unsigned long long kLargestFile = 1 << 20;

  // The lines of the bytes, never failing: lines that are not INI are kept as damage.
  static IniFile parse(std::string_view bytes);

  // Whether a line could not be read.
  bool isDamaged() const;
  // The key's value in the section ("" for the root) when it is text; nothing when the key is
  // absent or its value is a list or of another type.
  std::optional<std::string> text(std::string_view section, std::string_view key) const;
  // Every key whose value is text, by section and key.
  std::map<std::pair<std::string, std::string>, std::string> texts() const;

  // Gives the key the text: in place of the line that held its value (keeping how the key was
  // written and a comment after the value), else after the section's last key, else in a new
  // section at the end. Text that is not well-formed UTF-8 is written with U+FFFD for bad bytes.
  void setText(std::string_view section, std::string_view key, std::string_view value);
  // Removes every line of the key in the section.
  void remove(std::string_view section, std::string_view key);
  // Drops the lines that could not be read, and closes a section header left open, so that the
  // file reads whole. The caller keeps the damaged file aside first.
  void dropDamage();

  // The file's bytes: what was parsed, with the changes made since.
  std::string bytes() const;
  // Replaces the file at the path with bytes(): a temporary file in the same folder, written,
  // synced and renamed over it, then the folder synced, so that a reader or a crash sees the old
  // file or the new one, never a part. A symbolic link at the path is written through: the file
  // it names is replaced in its own folder and keeps its mode, and the link stays; the path's
  // own file gets `mode`. False with the reason in `why` when nothing was replaced.
  bool save(const std::string& path, mode_t mode, std::string& why) const;

 private:
  enum class Kind { Blank, Comment, Section, Entry, Damaged };
  enum class Value { Text, List, OtherType };
  struct Line {
    std::string text;  // as read, without its end
    std::string end;   // "\n", "\r\n", "\r", or "" for a last line without one
    Kind kind = Kind::Blank;
    bool damagedHeader = false;  // a header without its ']', or with more after it: read as its section
    std::string section;         // the section the line is in, or that a header opens
    std::string key;             // of an entry
    Value value = Value::Text;
    std::string valueText;       // of an entry whose value is text
    size_t valueStart = 0, valueEnd = 0;  // of an entry: where its value is in `text`
  };
  static Line parseLine(std::string text, std::string end, const std::string& section);
  std::string lineBreak() const;
  std::vector<Line> lines_;
  bool byteOrderMark_ = false;
};

}  // namespace mw
