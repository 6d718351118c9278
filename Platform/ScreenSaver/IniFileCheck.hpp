// What the preferences store checks in the bytes of its INI file before it lets QSettings keep
// or rewrite it. Any thread; pure.
#pragma once
#include <string>
#include "Foundation/PlatformExport.hpp"

namespace mw {

class MW_PLATFORM_EXPORT IniFileCheck {
 public:
  // The largest preferences file that is parsed. A module's file holds a few short values (a path
  // is at most 4 KB); a file past this is damage, and parsing one costs many times its size in
  // memory (bench/README.md).
  static constexpr unsigned long long kLargestFile = 1 << 20;
  // Workaround(Qt 6.4): whether QSettings would take in every line of the file: UTF-8 text without NUL whose lines
  // are blank, comments (";"), "[section]" or "key=value". It reports some damage only once a
  // section is parsed, and forgets it when the same file is opened again from its cache, so its
  // status alone cannot be trusted. A line it would drop is damage: rewriting would lose it.
  static bool looksLikeIni(const std::string& bytes);
  // Whether a rewrite by QSettings would not give back every line that holds something: it keeps
  // no comment, and of a key written twice in a section only one value. (Blank lines, spacing and
  // order it may change; those lose nothing.)
  static bool rewriteDropsLines(const std::string& bytes);
};

}  // namespace mw
