/*
 * Cuts a text down to the span between its first and last non-blank bytes.
 */
#include "Foundation/TextLines.hpp"

namespace mw {

std::string trimmed(std::string_view text, std::string_view blanks) {
  size_t b = text.find_first_not_of(blanks);
  // Empty or all-blank text ends here, so the second search cannot fail.
  if (b == std::string_view::npos) return "";
  size_t e = text.find_last_not_of(blanks);
  return std::string(text.substr(b, e - b + 1));
}

}  // namespace mw
