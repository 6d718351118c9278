// Each preferences file as last parsed in this process, kept with what tells that version of the
// file from another without reading it: device, inode, size, modification and change times (a
// rename, as the store writes, gives a new inode; an edit in place new times). Any thread: one
// lock guards the whole cache.
#pragma once
#include <memory>
#include <string>
#include "Foundation/PlatformExport.hpp"

struct stat;

namespace mw {

class IniFile;

class MW_PLATFORM_EXPORT ParsedFileCache {
 public:
  using Values = std::shared_ptr<const IniFile>;

  // The parse remembered for the file at the path while `now` is the status of the version it
  // came from; nullptr otherwise.
  static Values valuesFor(const std::string& path, const struct stat& now);
  // Remembers the parse as that of the version of the file that `version` is the status of.
  static void remember(const std::string& path, const struct stat& version, Values values);
  // Forgets the file's parse (after this process wrote it).
  static void forget(const std::string& path);
  // Whether the two statuses are of one version of one file.
  static bool sameVersion(const struct stat& a, const struct stat& b);
};

}  // namespace mw
