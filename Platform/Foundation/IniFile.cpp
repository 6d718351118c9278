/*
 * Turns INI bytes into a list of classified lines and back, so that unchanged lines come out byte
 * for byte. parse cuts the bytes at line breaks and hands each piece to parseLine with the section
 * in force, which unescapes keys and values; lookups then compare the unescaped forms. Edits build
 * new line text with the escaping helpers and put it through parseLine again, so that a line's
 * text and its parsed fields agree. The escaping and unescaping helpers are two halves of one
 * format and must change together. save writes the result to a temporary file and renames it into
 * place.
 */
#include "Foundation/IniFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Foundation/FileDescriptorIO.hpp"
#include "Foundation/TextLines.hpp"

namespace mw {

namespace {

// Taken off before the first line is parsed and put back by bytes(); left in place, it would stand
// before the first line's '[' or become part of its key.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// What may stand before a line's first character, and around a key or a value.
constexpr std::string_view kLineStartBlanks = " \t\v\f";
constexpr std::string_view kBlanks = " \t";

// The length of the well-formed UTF-8 sequence at i, with its code point; 0 where none begins. No
// overlong forms (which could smuggle a NUL or a "/" past the checks on names), no surrogates,
// nothing above U+10FFFF.
size_t utf8Sequence(std::string_view s, size_t i, char32_t& cp) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t len = 0;
  char32_t lowest = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, lowest = 0x80, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, lowest = 0x800, cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, lowest = 0x10000, cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    auto cont = static_cast<unsigned char>(s[i + k]);
    if ((cont >> 6) != 2) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC, the euro
    // sign.
    cp = (cp << 6) | (cont & 0x3F);
  }
  // The lowest value for the length catches what the first byte alone can't: E0 80 80 would decode
  // to 0, below 0x800.
  if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool isWellFormedUtf8(std::string_view s) {
  char32_t cp = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len = utf8Sequence(s, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code points of text, U+FFFD for each byte that begins no well-formed sequence.
std::u32string codePoints(std::string_view s) {
  std::u32string out;
  char32_t cp = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len = utf8Sequence(s, i, cp);
    out += len ? cp : U'\uFFFD';
    i += len ? len : 1;
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// UTF-8 text built from bytes and from UTF-16 units, as escapes give them: a pair of surrogates
// is one character, and a surrogate alone a '?', as QSettings reads one.
class TextBuilder {
 public:
  void bytes(std::string_view b) {
    flush();
    out_ += b;
  }
  // A high surrogate is held until the next call shows whether its low half follows: D83D then
  // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A second high surrogate first flushes the
  // held one as '?'.
  void unit(char16_t u) {
    if (u >= 0xD800 && u <= 0xDBFF) {
      flush();
      high_ = u;
      return;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) {
      if (high_) appendUtf8(out_, 0x10000 + ((high_ - 0xD800) << 10) + (u - 0xDC00));
      else out_ += '?';
      high_ = 0;
      return;
    }
    flush();
    appendUtf8(out_, u);
  }
  // Flushes first, so a high surrogate still waiting becomes '?' and can no longer pair with a
  // later unit. The reference is to the builder's own string, which callers trim, clear or move
  // from.
  std::string& text() {
    flush();
    return out_;
  }
  // The length so far, a surrogate waiting for its pair left out.
  size_t size() const { return out_.size(); }

 private:
  void flush() {
    if (high_) out_ += '?';
    high_ = 0;
  }
  std::string out_;
  char16_t high_ = 0;
};

// A key or a section name as it stands in the file, unescaped.
std::string unescapedKey(std::string_view raw) {
  TextBuilder b;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\\') {
      b.bytes("/");
    } else if (c == '%' && i + 5 < raw.size() && raw[i + 1] == 'U' && hexValue(raw[i + 2]) >= 0 &&
               hexValue(raw[i + 3]) >= 0 && hexValue(raw[i + 4]) >= 0 && hexValue(raw[i + 5]) >= 0) {
      // %U needs four hex digits and a plain % two; with fewer, the '%' falls through to the last
      // branch and stands for itself.
      b.unit(static_cast<char16_t>(hexValue(raw[i + 2]) << 12 | hexValue(raw[i + 3]) << 8 |
                                   hexValue(raw[i + 4]) << 4 | hexValue(raw[i + 5])));
      i += 5;
    } else if (c == '%' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 && hexValue(raw[i + 2]) >= 0) {
      b.unit(static_cast<char16_t>(hexValue(raw[i + 1]) << 4 | hexValue(raw[i + 2])));
      i += 2;
    } else {
      b.bytes(raw.substr(i, 1));
    }
  }
  return std::move(b.text());
}

// The inverse of sectionHeader: "General" in any case is the root, and a '%' before it marks a
// real section of that name, returned with its case kept.
std::string sectionName(std::string_view raw) {
  if (sameIgnoringCase(raw, "general")) return "";
  if (!raw.empty() && raw[0] == '%' && sameIgnoringCase(raw.substr(1), "general")) return std::string(raw.substr(1));
  return unescapedKey(raw);
}

const char kHexDigits[] = "0123456789ABCDEF";

// The output is plain ASCII, with '=', ';', quotes and blanks as %XX: "a/b é" becomes a\b%20%E9.
// Code points above 0xFF take one %U for each UTF-16 unit, so U+1F600 is %UD83D%UDE00.
std::string escapedKey(std::string_view key) {
  std::string out;
  for (char32_t cp : codePoints(key)) {
    if (cp == '/') {
      out += '\\';
    } else if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_' ||
               cp == '-' || cp == '.') {
      out += static_cast<char>(cp);
    } else if (cp <= 0xFF) {
      out += '%';
      out += kHexDigits[cp >> 4];
      out += kHexDigits[cp & 0xF];
    } else {
      char16_t units[2];
      int n = 1;
      if (cp >= 0x10000) {
        units[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        units[1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        n = 2;
      } else {
        units[0] = static_cast<char16_t>(cp);
      }
      for (int k = 0; k < n; ++k) {
        out += "%U";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(units[k] >> shift) & 0xF];
      }
    }
  }
  return out;
}

// Without the '%', a section really named "General" would be read back as the root.
std::string sectionHeader(std::string_view section) {
  if (section.empty()) return "[General]";
  if (sameIgnoringCase(section, "general")) return "[%" + std::string(section) + "]";
  return "[" + escapedKey(section) + "]";
}

std::string lowerHex(unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%x", value);
  return buffer;
}

// A text value as it is written: escaped, quoted where it holds what would end or split it or
// begins or ends with a space, a leading "@" doubled, and one that holds a NUL as "@String(...)".
std::string escapedValue(std::string_view value) {
  std::string out;
  bool needsQuotes = false, escapeNextIfHexDigit = false;
  std::u32string text = codePoints(value);
  // A text with a NUL is wrapped whole, so its own leading '@' is not doubled; parseLine takes
  // what stands inside the parentheses as it is.
  if (text.find(U'\0') != std::u32string::npos) text = U"@String(" + text + U")";
  else if (!text.empty() && text[0] == '@') text.insert(text.begin(), U'@');
  for (char32_t cp : text) {
    if (cp == ';' || cp == ',' || cp == '=') needsQuotes = true;
    // A character after a numeric escape that would read as one more of its digits.
    if (escapeNextIfHexDigit && cp < 0x80 && hexValue(static_cast<char>(cp)) >= 0) {
      // The flag stays set past this continue, since the character just written is itself a hex
      // escape: NUL, '1', 'F' become \0\x31\x46, where a plain 1 after \0 would be read as an
      // octal digit.
      out += "\\x" + lowerHex(cp);
      continue;
    }
    escapeNextIfHexDigit = false;
    switch (cp) {
      case 0:
        out += "\\0";
        escapeNextIfHexDigit = true;
        break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      case '"':
      case '\\':
        out += '\\';
        out += static_cast<char>(cp);
        break;
      default:
        if (cp <= 0x1F) {
          out += "\\x" + lowerHex(cp);
          escapeNextIfHexDigit = true;
        } else {
          appendUtf8(out, cp);
        }
    }
  }
  if (needsQuotes || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) out = '"' + out + '"';
  return out;
}

void chopTrailingBlanks(std::string& s, size_t limit) {
  while (s.size() > limit && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
}

// The text of a value as it stands in the file, and whether it is a list (a ',' outside quotes).
// The raw value holds no line break, and ends in no lone backslash.
std::string unescapedValue(std::string_view raw, bool& isList) {
  // One pass over the raw value, in which chopLimit marks the length of text that trimming must
  // keep. In `a\t  ` the tab written as an escape stays, and the two plain blanks after it go.
  TextBuilder b;
  std::string last;
  isList = false;
  bool inQuotes = false, quoted = false;
  size_t i = 0, chopLimit = 0;
  auto skipBlanks = [&] {
    while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t')) ++i;
    chopLimit = b.size();
  };
  skipBlanks();
  while (i < raw.size()) {
    char c = raw[i];
    if (c == '\\') {
      if (i + 1 == raw.size()) break;
      char e = raw[i + 1];
      i += 2;
      static constexpr std::pair<char, char> kNamed[] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                                         {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                                         {'?', '?'}, {'\'', '\''}, {'\\', '\\'}};
      bool named = false;
      for (auto [from, to] : kNamed)
        if (e == from) {
          b.bytes(std::string_view(&to, 1));
          named = true;
        }
      if (!named && e == 'x' && i < raw.size() && hexValue(raw[i]) >= 0) {
        char16_t unit = 0;
        // Takes as many digits as follow, keeping the low 16 bits: \x41 is 'A', while \x12345
        // becomes 0x2345. This greed is why escapedValue must escape a hex digit that comes after
        // a numeric escape.
        for (; i < raw.size() && hexValue(raw[i]) >= 0; ++i) unit = static_cast<char16_t>(unit * 16 + hexValue(raw[i]));
        b.unit(unit);
      } else if (!named && e >= '0' && e <= '7') {
        auto unit = static_cast<char16_t>(e - '0');
        for (; i < raw.size() && raw[i] >= '0' && raw[i] <= '7'; ++i) unit = static_cast<char16_t>(unit * 8 + (raw[i] - '0'));
        b.unit(unit);
      }
      // Any other escaped character is dropped with its backslash.
      chopLimit = b.size();
    } else if (c == '"') {
      ++i;
      quoted = true;
      inQuotes = !inQuotes;
      if (!inQuotes) skipBlanks();
    } else if (c == ',' && !inQuotes) {
      if (!quoted) chopTrailingBlanks(b.text(), chopLimit);
      isList = true;
      // Only the last element's text survives, which is enough because parseLine does not store
      // the text of a list.
      b.text().clear();
      quoted = false;
      ++i;
      skipBlanks();
    } else {
      // Starting one past i takes in the current character whatever it is, so a ',' inside quotes
      // is added as text and the loop always advances.
      size_t j = i + 1;
      while (j < raw.size() && raw[j] != '\\' && raw[j] != '"' && raw[j] != ',') ++j;
      b.bytes(raw.substr(i, j - i));
      i = j;
    }
  }
  if (!quoted) chopTrailingBlanks(b.text(), chopLimit);
  return std::move(b.text());
}

// Whether "@Name(" with the text's arguments, split at each space, is a value of that type.
bool hasArguments(const std::string& text, size_t prefix, size_t count) {
  // The text must begin with the prefix and end in ')', which the size arithmetic drops. Two
  // spaces in a row count as an empty argument between them, so "@Size(1  2)" has three and stays
  // plain text.
  std::string_view args(text.data() + prefix, text.size() - prefix - 1);
  size_t parts = 1;
  for (char c : args) parts += c == ' ';
  return parts == count;
}

}  // namespace

// Classifies one line and, for an entry, records its unescaped key and value and also where the
// raw value stands in the text, which setText needs to edit in place. The text is kept whatever
// the kind, so that bytes() can give it back.
IniFile::Line IniFile::parseLine(std::string text, std::string end, const std::string& section) {
  Line line;
  line.text = std::move(text);
  line.end = std::move(end);
  line.section = section;
  const std::string& t = line.text;
  if (t.find('\0') != std::string::npos || !isWellFormedUtf8(t)) {
    line.kind = Kind::Damaged;
    return line;
  }
  size_t start = t.find_first_not_of(kLineStartBlanks);
  if (start == std::string::npos) return line;
  if (t[start] == ';' || t[start] == '#') {
    line.kind = Kind::Comment;
    return line;
  }
  if (t[start] == '[') {
    line.kind = Kind::Section;
    size_t close = t.find(']', start);
    std::string name = trimmed(std::string_view(t).substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1), kBlanks);
    // Set even for a damaged header, so that the keys below it still land in the section it names.
    line.section = sectionName(name);
    size_t after = close == std::string::npos ? std::string::npos : t.find_first_not_of(kBlanks, close + 1);
    line.damagedHeader = close == std::string::npos || name.empty() ||
                         (after != std::string::npos && t[after] != ';' && t[after] != '#');
    return line;
  }
  // The first '=' and the first ';' outside quotes; a backslash escapes the character after it.
  size_t equals = std::string::npos, valueEnd = t.size();
  bool inQuotes = false;
  // In `k = "a;b" ; note` equals becomes 2, the quoted ';' at 6 is passed over and valueEnd
  // becomes 10, so the raw value is ` "a;b" ` with its blanks. The loop stops there, so a stray
  // quote or backslash in the comment does not damage the line.
  for (size_t i = start; i < t.size(); ++i) {
    char c = t[i];
    if (c == '\\') {
      if (++i == t.size()) inQuotes = true;  // a trailing backslash: the value never ends on this line
    } else if (c == '"') {
      inQuotes = !inQuotes;
    } else if (c == '=' && !inQuotes && equals == std::string::npos) {
      equals = i;
    } else if (c == ';' && !inQuotes) {
      valueEnd = i;
      break;
    }
  }
  std::string rawKey = equals == std::string::npos ? "" : trimmed(std::string_view(t).substr(start, equals - start), kBlanks);
  if (inQuotes || rawKey.empty() || equals > valueEnd) {
    line.kind = Kind::Damaged;
    return line;
  }
  line.kind = Kind::Entry;
  line.key = unescapedKey(rawKey);
  line.valueStart = equals + 1;
  line.valueEnd = valueEnd;
  bool isList = false;
  std::string value = unescapedValue(std::string_view(t).substr(equals + 1, valueEnd - equals - 1), isList);
  line.value = isList ? Value::List : Value::Text;
  if (!isList && !value.empty() && value[0] == '@') {
    auto startsWith = [&value](std::string_view p) { return value.compare(0, p.size(), p) == 0; };
    if (value.back() == ')') {
      if (startsWith("@String(")) {
        line.valueText = value.substr(8, value.size() - 9);
        return line;
      }
      if (startsWith("@ByteArray(") || startsWith("@Variant(") || startsWith("@DateTime(") || value == "@Invalid()" ||
          (startsWith("@Rect(") && hasArguments(value, 6, 4)) || (startsWith("@Size(") && hasArguments(value, 6, 2)) ||
          (startsWith("@Point(") && hasArguments(value, 7, 2))) {
        line.value = Value::OtherType;
        return line;
      }
    }
    // Undoes escapedValue's doubling: @@home is the text @home, and @@String(x) is the literal
    // text @String(x), not a wrapped one.
    if (startsWith("@@")) value.erase(0, 1);
  }
  line.valueText = std::move(value);
  return line;
}

IniFile IniFile::parse(std::string_view bytes) {
  IniFile file;
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    file.byteOrderMark_ = true;
    bytes.remove_prefix(kByteOrderMark.size());
  }
  std::string section;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t brk = bytes.find_first_of("\r\n", pos);
    size_t next = brk == std::string_view::npos ? bytes.size() : brk + 1;
    // CR LF is one break: in "a=1\r\nb=2" the break is at 3 and the next line starts at 5. A lone
    // CR ends a line by itself.
    if (brk != std::string_view::npos && bytes[brk] == '\r' && next < bytes.size() && bytes[next] == '\n') ++next;
    size_t textEnd = brk == std::string_view::npos ? bytes.size() : brk;
    Line line = parseLine(std::string(bytes.substr(pos, textEnd - pos)), std::string(bytes.substr(textEnd, next - textEnd)), section);
    if (line.kind == Kind::Section) section = line.section;
    file.lines_.push_back(std::move(line));
    pos = next;
  }
  return file;
}

bool IniFile::isDamaged() const {
  for (const Line& line : lines_)
    if (line.kind == Kind::Damaged || line.damagedHeader) return true;
  return false;
}

// Searches from the end so that the last line of a repeated key counts; when that one is a list or
// of another type, an earlier text is not used instead.
std::optional<std::string> IniFile::text(std::string_view section, std::string_view key) const {
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
    if (it->kind != Kind::Entry || it->section != section || it->key != key) continue;
    if (it->value != Value::Text) return std::nullopt;
    return it->valueText;
  }
  return std::nullopt;
}

std::map<std::pair<std::string, std::string>, std::string> IniFile::texts() const {
  std::map<std::pair<std::string, std::string>, std::string> out;
  for (const Line& line : lines_) {
    if (line.kind != Kind::Entry) continue;
    if (line.value == Value::Text) out.insert_or_assign({line.section, line.key}, line.valueText);
    else out.erase({line.section, line.key});
  }
  return out;
}

std::string IniFile::lineBreak() const {
  for (const Line& line : lines_)
    if (!line.end.empty()) return line.end;
  return "\n";
}

void IniFile::setText(std::string_view section, std::string_view key, std::string_view value) {
  const std::string sectionText(section);
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
    if (it->kind != Kind::Entry || it->section != section || it->key != key) continue;
    const std::string& t = it->text;
    // The key as it was written and the blanks after '=', the new value, and the line's comment.
    size_t valueAt = std::min(t.find_first_not_of(kBlanks, it->valueStart), it->valueEnd);
    // valueEnd is at the ';' and the blanks before it belonged to the raw value, so one space is
    // put back: `k=old ; n` set to new gives `k=new ; n`.
    std::string comment = it->valueEnd < t.size() ? " " + t.substr(it->valueEnd) : "";
    *it = parseLine(t.substr(0, valueAt) + escapedValue(value) + comment, it->end, sectionText);
    return;
  }
  const std::string entry = escapedKey(key) + "=" + escapedValue(value);
  const std::string brk = lineBreak();
  // After the section's last key, else after its header; keys before any section are in the root.
  size_t after = lines_.size();
  // `after` ends on the section's last entry, whichever of its blocks holds it; a header counts
  // only while no entry has been found, so among several empty blocks the last header is chosen.
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (line.section != section) continue;
    if (line.kind == Kind::Entry || (line.kind == Kind::Section && (after == lines_.size() || lines_[after].kind == Kind::Section)))
      after = i;
  }
  if (after < lines_.size()) {
    // A last line without a break would otherwise run together with the new entry.
    if (lines_[after].end.empty()) lines_[after].end = brk;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after) + 1, parseLine(entry, brk, sectionText));
    return;
  }
  if (!lines_.empty()) {
    if (lines_.back().end.empty()) lines_.back().end = brk;
    if (lines_.back().kind != Kind::Blank) lines_.push_back(parseLine("", brk, lines_.back().section));
  }
  lines_.push_back(parseLine(sectionHeader(section), brk, sectionText));
  lines_.push_back(parseLine(entry, brk, sectionText));
}

// The section's header and comments stay, even when its last key goes.
void IniFile::remove(std::string_view section, std::string_view key) {
  std::erase_if(lines_, [&](const Line& line) { return line.kind == Kind::Entry && line.section == section && line.key == key; });
}

// Damaged lines go altogether, but headers are rebuilt from the name parseLine took from them, so
// their keys keep their section: "[a] x" and "[a" both become "[a]", and "[]", which reads as the
// root, becomes "[General]".
void IniFile::dropDamage() {
  std::erase_if(lines_, [](const Line& line) { return line.kind == Kind::Damaged; });
  for (Line& line : lines_)
    if (line.damagedHeader) line = parseLine(sectionHeader(line.section), line.end, line.section);
}

std::string IniFile::bytes() const {
  std::string out;
  if (byteOrderMark_) out += kByteOrderMark;
  for (const Line& line : lines_) out += line.text + line.end;
  return out;
}

bool IniFile::save(const std::string& path, mode_t mode, std::string& why) const {
  // The file a link names is the one replaced, in its own folder, with its own mode.
  std::string target = path;
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::error_code ec;
    std::filesystem::path named = std::filesystem::canonical(path, ec);
    struct stat st {};
    if (!ec && ::stat(named.c_str(), &st) == 0) {
      target = named.string();
      mode = st.st_mode & 07777;
    }
  }
  const std::string folder = std::filesystem::path(target).parent_path().string();
  // Made beside the target because a rename works only within one file system; mkostemp fills in
  // the X's in place, so `temporary` then holds the real name.
  std::string temporary = target + ".XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  // mkostemp creates the file for its owner alone, hence fchmod, which the umask does not affect.
  // The sync must come before the rename, or a crash could leave the target's name on data that
  // never reached the disk.
  bool written = ::fchmod(fd, mode) == 0 && writeAllAndSync(fd, bytes());
  int saved = errno;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
    if (written) saved = errno;
    ::unlink(temporary.c_str());
    why = std::strerror(saved);
    return false;
  }
  // The rename itself reaches the disk with the folder.
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure here is ignored, as the new file is already in place and the save counts as done.
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace mw
