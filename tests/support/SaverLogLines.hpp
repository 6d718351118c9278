// The saver's log lines that tests look for, spelled once: its prefix, the line for each clip it
// picks, and the fall-back's lines.
#pragma once
#include <string>

namespace mw::test {

inline const std::string kPrefix = "Mirawall screensaver: ";
// These two are followed by the clip's path.
inline const std::string kPicked = kPrefix + "playing the clip you picked at ";
inline const std::string kPublished = kPrefix + "playing current wallpaper at ";
inline const std::string kSample = kPrefix + "no wallpaper clip found \u2014 using the bundled sample";
inline const std::string kNothing = kPrefix + "no clip available";
// The start of the line for an item that failed, before its reason.
inline const std::string kUnplayable = kPrefix + "clip unplayable (";

inline std::string unplayableLine(const std::string& reason) {
  return kUnplayable + reason + ") \u2014 falling back to the bundled sample";
}
inline bool isUnplayableLine(const std::string& line) {
  const std::string end = unplayableLine("").substr(kUnplayable.size());
  return line.rfind(kUnplayable, 0) == 0 && line.size() >= kUnplayable.size() + end.size() &&
         line.compare(line.size() - end.size(), std::string::npos, end) == 0;
}
inline std::string unreadableLine(const std::string& path) {
  return kPrefix + "picked clip is gone or unreadable (" + path + ") \u2014 falling back";
}

}  // namespace mw::test
