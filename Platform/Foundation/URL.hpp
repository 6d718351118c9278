// A file URL: the location of a local file. Any thread. Only file URLs exist here; the path is
// kept exactly as given (no standardisation), as a plain path, never percent-encoded.
#pragma once
#include <string>

#include "Foundation/PlatformExport.hpp"

namespace mw {

class MW_PLATFORM_EXPORT URL {
 public:
  static URL fileURLWithPath(std::string path);

  const std::string& path() const { return path_; }
  // The text after the last "/", ignoring trailing slashes; "/" for the root.
  std::string lastPathComponent() const;
  // "file://" followed by the percent-encoded path, for display only.
  std::string absoluteString() const;

  bool operator==(const URL&) const = default;

 private:
  explicit URL(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace mw
