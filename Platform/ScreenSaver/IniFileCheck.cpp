/*
 * Judges INI bytes line by line through everyTrimmedLine, which stops at the first line that
 * settles the answer. One check asks whether the lines have INI form, the other whether a rewrite
 * would lose any.
 */
#include "ScreenSaver/IniFileCheck.hpp"

#include <QUtf8StringView>
#include <set>
#include <utility>

#include "Foundation/TextLines.hpp"

namespace mw {

bool IniFileCheck::looksLikeIni(const std::string& bytes) {
  if (bytes.find('\0') != std::string::npos) return false;
  if (!QUtf8StringView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8()) return false;
  return everyTrimmedLine(bytes, [](const std::string& line) {
    if (line.empty() || line[0] == ';') return true;
    if (line[0] == '[') return line.find(']') != std::string::npos;
    return line.find('=') != std::string::npos && line[0] != '=';
  });
}

bool IniFileCheck::rewriteDropsLines(const std::string& bytes) {
  std::set<std::pair<std::string, std::string>> keys;
  // Keys above the first header count as General's, so a later "[General]" can repeat them.
  std::string section = "General";
  const bool everyLineKept = everyTrimmedLine(bytes, [&](const std::string& line) {
    if (line.empty()) return true;
    if (line[0] == ';' || line[0] == '#') return false;
    if (line[0] == '[') {
      // For "[ab]" the bracket is at 3, so 2 characters are taken.
      section = line.substr(1, line.find(']') - 1);
      return true;
    }
    size_t eq = line.find('=');
    // emplace answers false for a pair already present: "a=1" then "a = 2" in one section ends the
    // walk.
    return eq == std::string::npos || keys.emplace(section, trimmed(std::string_view(line).substr(0, eq))).second;
  });
  return !everyLineKept;
}

}  // namespace mw
