// Small text helpers for the places that read line-based files themselves. Any thread.
#pragma once
#include <string>
#include <string_view>
#include "Foundation/PlatformExport.hpp"

namespace mw {

// Spaces, tabs and the CR of a CR LF line break.
inline constexpr std::string_view kLineBlanks = " \t\r";
// Every byte that isspace() takes as white space in the C locale.
inline constexpr std::string_view kWhitespace = " \t\n\v\f\r";

// The text without the given bytes at either end.
MW_PLATFORM_EXPORT std::string trimmed(std::string_view text, std::string_view blanks = kLineBlanks);

// Whether `test` holds for each line of the text (split at LF, trimmed of kLineBlanks), in order,
// stopping at the first line it fails. A text that ends in a line break has an empty last line.
// The line is the callee's own string: it may keep it or parts of it.
template <typename Test>
bool everyTrimmedLine(std::string_view text, Test&& test) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (!test(trimmed(text.substr(start, end - start)))) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace mw
