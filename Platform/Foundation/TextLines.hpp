// Small text helpers for the places that read line-based files themselves. Any thread.
#pragma once
#include <string>
#include <string_view>

namespace mw {

// Spaces, tabs and the CR of a CR LF line break.
inline constexpr std::string_view kLineBlanks = " \t\r";
// Every byte that isspace() takes as white space in the C locale.
inline constexpr std::string_view kWhitespace = " \t\n\v\f\r";

// The text without the given bytes at either end.
std::string trimmed(std::string_view text, std::string_view blanks = kLineBlanks);

}  // namespace mw
