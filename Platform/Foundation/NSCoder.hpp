// A keyed archive decoder: values by key, as a view read from an archive needs them. Main thread.
// Unlike the platform, it holds plain values only (numbers, Booleans, strings), not object graphs.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "Foundation/PlatformExport.hpp"

namespace mw {

class MW_PLATFORM_EXPORT NSCoder {
 public:
  using Value = std::variant<double, bool, std::string>;

  void encodeDouble(double value, const std::string& key) { values_[key] = value; }
  void encodeBool(bool value, const std::string& key) { values_[key] = value; }
  void encodeString(std::string value, const std::string& key) { values_[key] = std::move(value); }

  bool containsValueForKey(const std::string& key) const { return values_.count(key) != 0; }
  double decodeDoubleForKey(const std::string& key) const;  // 0 when absent or not a number
  bool decodeBoolForKey(const std::string& key) const;      // false when absent or not a Boolean
  std::optional<std::string> decodeStringForKey(const std::string& key) const;

 private:
  std::map<std::string, Value> values_;
};

}  // namespace mw
