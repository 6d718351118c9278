// The general log: one line on standard error per call, "YYYY-MM-DD HH:MM:SS.mmm name[pid:tid] "
// then the message. Any thread; a line is written with one write(2), so lines never interleave.
// The format is printf-like; "%@" takes a string (the platform's object placeholder), every other
// conversion takes a number. Unlike the platform, a missing argument prints as "(null)" rather
// than reading garbage, surplus arguments are ignored, a conversion it does not know (such as %n)
// or that its arguments cannot fill as written (%Lf, %hf, %#d, %ls, a width or precision of more
// than three digits) is printed as it stands and takes no argument, a number too large for an
// integer conversion prints as the nearest one, and a line break or other control character in
// the message is written escaped ("\n", "\x1B") so that every call stays one line.
#pragma once
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "Foundation/PlatformExport.hpp"

namespace mw {

using NSLogArgument = std::variant<std::string, double, long long>;

// The message with its arguments filled in, without the line's prefix.
MW_PLATFORM_EXPORT std::string NSLogFormat(std::string_view format, const std::vector<NSLogArgument>& arguments);
MW_PLATFORM_EXPORT void NSLogv(std::string_view format, const std::vector<NSLogArgument>& arguments);

namespace detail {
template <typename T>
NSLogArgument toLogArgument(const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<double>(value);
  } else {
    static_assert(std::is_integral_v<T>, "NSLog takes strings and numbers");
    return static_cast<long long>(value);
  }
}
}  // namespace detail

template <typename... Args>
void NSLog(std::string_view format, const Args&... args) {
  NSLogv(format, {detail::toLogArgument(args)...});
}

}  // namespace mw
