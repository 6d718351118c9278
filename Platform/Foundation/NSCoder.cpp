/*
 * Looks a key up and returns its value only if the stored type is the one asked for, never
 * converting: a stored true decodes as the double 0.
 */
#include "NSCoder.hpp"

namespace mw {

double NSCoder::decodeDoubleForKey(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return 0;
  if (auto d = std::get_if<double>(&it->second)) return *d;
  return 0;
}

bool NSCoder::decodeBoolForKey(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return false;
  if (auto b = std::get_if<bool>(&it->second)) return *b;
  return false;
}

// A stored empty string comes back as such, unlike a missing key.
std::optional<std::string> NSCoder::decodeStringForKey(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  if (auto s = std::get_if<std::string>(&it->second)) return *s;
  return std::nullopt;
}

}  // namespace mw
