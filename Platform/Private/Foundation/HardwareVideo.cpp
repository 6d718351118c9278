/*
 * Searches directory entries by name prefix, the dri subfolder first and the device folder itself
 * only if that finds nothing; no device is opened.
 */
#include "Foundation/HardwareVideo.hpp"

#include <dirent.h>

#include <cstring>
#include <memory>

namespace mw {

namespace {

bool hasEntryStartingWith(const std::string& folder, const char* prefix) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), &closedir);
  // A folder that is missing or cannot be read counts as one without a match.
  if (!dir) return false;
  const size_t length = std::strlen(prefix);
  while (const dirent* entry = readdir(dir.get()))
    if (std::strncmp(entry->d_name, prefix, length) == 0) return true;
  return false;
}

}  // namespace

bool hasHardwareVideoDevice(const std::string& deviceRoot) {
  return hasEntryStartingWith(deviceRoot + "/dri", "renderD") || hasEntryStartingWith(deviceRoot, "nvidia");
}

}  // namespace mw
