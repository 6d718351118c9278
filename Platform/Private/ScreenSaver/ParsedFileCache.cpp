/*
 * Keeps one parse per path and hands it out only while the caller's stat matches the identity
 * stored with it. An outdated entry is not erased by the lookup that rejects it; it stays until
 * remember() replaces it or forget() removes it. Callers do the stat and the parsing themselves.
 */
#include "ScreenSaver/ParsedFileCache.hpp"

#include <sys/stat.h>

#include <map>
#include <mutex>

#include "Foundation/IniFile.hpp"

namespace mw {

namespace {

struct FileIdentity {
  dev_t device;
  ino_t inode;
  off_t size;
  timespec modified, changed;
  explicit FileIdentity(const struct stat& st)
      : device(st.st_dev), inode(st.st_ino), size(st.st_size), modified(st.st_mtim), changed(st.st_ctim) {}
  bool operator==(const FileIdentity& o) const {
    // Nanoseconds count too: two edits in place within one second may leave everything else equal.
    auto same = [](timespec a, timespec b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return device == o.device && inode == o.inode && size == o.size && same(modified, o.modified) &&
           same(changed, o.changed);
  }
};

struct ParsedFile {
  FileIdentity identity;
  ParsedFileCache::Values values;
};

std::mutex parsedMutex;
std::map<std::string, ParsedFile> parsedFiles;

}  // namespace

bool ParsedFileCache::sameVersion(const struct stat& a, const struct stat& b) { return FileIdentity(a) == FileIdentity(b); }

ParsedFileCache::Values ParsedFileCache::valuesFor(const std::string& path, const struct stat& now) {
  std::lock_guard lock(parsedMutex);
  auto found = parsedFiles.find(path);
  if (found == parsedFiles.end() || !(found->second.identity == FileIdentity(now))) return nullptr;
  // The shared pointer keeps this parse alive for the caller even after its entry is replaced or
  // erased.
  return found->second.values;
}

void ParsedFileCache::remember(const std::string& path, const struct stat& version, Values values) {
  std::lock_guard lock(parsedMutex);
  // FileIdentity has no default constructor, so operator[] would not compile here.
  parsedFiles.insert_or_assign(path, ParsedFile{FileIdentity(version), std::move(values)});
}

void ParsedFileCache::forget(const std::string& path) {
  std::lock_guard lock(parsedMutex);
  parsedFiles.erase(path);
}

}  // namespace mw
