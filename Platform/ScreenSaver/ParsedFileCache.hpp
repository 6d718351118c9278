// The text values of each preferences file as last parsed soundly in this process, kept with what
// tells that version of the file from another without reading it: device, inode, size,
// modification and change times (a rename, as QSettings writes, gives a new inode; an edit in
// place new times). Any thread: one lock guards the whole cache.
#pragma once
#include <map>
#include <memory>
#include <string>
#include "Foundation/PlatformExport.hpp"

struct stat;

namespace mw {

class MW_PLATFORM_EXPORT ParsedFileCache {
 public:
  using TextValues = std::map<std::string, std::string>;
  using Values = std::shared_ptr<const TextValues>;

  // The values remembered for the file at the path while `now` is the status of the version they
  // came from; nullptr otherwise.
  static Values valuesFor(const std::string& path, const struct stat& now);
  // Remembers the values as those of the version of the file that `version` is the status of.
  static void remember(const std::string& path, const struct stat& version, Values values);
  // Forgets the file's values (after this process wrote it).
  static void forget(const std::string& path);
  // Whether the two statuses are of one version of one file.
  static bool sameVersion(const struct stat& a, const struct stat& b);
};

}  // namespace mw
