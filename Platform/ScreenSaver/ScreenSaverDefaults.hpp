// A screen saver module's preferences: an INI file at $XDG_CONFIG_HOME/saverhost/<module>.ini
// (~/.config when unset), read and written as every INI file is (Foundation/IniFile). Main thread.
// Every object opened for a module reads the file afresh, and synchronize writes it at once, so a
// value written and synchronised is what the next opened store sees. "Afresh" costs one stat while
// the file is the one parsed before (same inode, size, modification and change times): the parse
// is then taken from ParsedFileCache. synchronize holds the lock file beside it ("<module>.ini.lock",
// made and filled in as QLockFile does), reads the file again, puts this store's changes into it
// and replaces it whole through a temporary file and a rename, so that a change another store made
// in between stays and a reader never sees half a file. The rewrite keeps every line it does not
// change: comments, other keys and sections, keys given twice, spacing, line ends. The file is
// made readable by its user only (0600). A symbolic link at the file's place (a dotfile manager's)
// is written through: the file it names is replaced in its own folder and keeps its mode, and the
// link stays; a link to anything but a regular file is left alone, with a log line, and the store
// does not open.
// Unlike the platform:
// - opening answers nothing when no configuration folder can be named (no XDG_CONFIG_HOME, HOME
//   or home folder in the password database), the folder cannot be created, the module's file
//   does not exist and the folder cannot be written, the module's file is not a regular file, or
//   the module name is not a plain name;
// - a file in a folder this user may not write is read; every write to it is refused, with one log
//   line at the first;
// - a write that fails says why in one log line, and synchronize answers false;
// - a lock file that a writer which has ended left beside the file is taken over at once, and one
//   that a live writer holds is waited for up to two seconds;
// - a file larger than IniFile::kLargestFile is not parsed: it reads as empty, and is kept aside
//   as a damaged file is before it is rewritten, which starts the file afresh;
// - a value that is not text (a list, a byte array, a variant) reads as nothing;
// - a file with lines that cannot be read as INI, or that cannot be read at all, is never
//   rewritten silently: before the rewrite it is copied aside ("<module>.ini.unreadable-<time>",
//   0600) with one log line, and the rewrite leaves out the lines that could not be read; when no
//   copy can be made every write is refused and the file is left as it is.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Foundation/PlatformExport.hpp"

struct stat;

namespace mw {

class IniFile;

class MW_PLATFORM_EXPORT ScreenSaverDefaults {
 public:
  static std::shared_ptr<ScreenSaverDefaults> defaultsForModuleWithName(const std::string& moduleName);
  ~ScreenSaverDefaults();
  ScreenSaverDefaults(const ScreenSaverDefaults&) = delete;
  ScreenSaverDefaults& operator=(const ScreenSaverDefaults&) = delete;

  // The text stored under the key, or nothing when absent or not text.
  std::optional<std::string> stringForKey(const std::string& key) const;
  void setObject(const std::string& value, const std::string& key);
  void removeObjectForKey(const std::string& key);
  // Writes pending changes; false when the file could not be written or writes are refused.
  bool synchronize();

  const std::string& filePath() const { return path_; }
  // Where the module's file lives, whether or not it exists; empty when no configuration folder
  // can be named.
  static std::string pathForModule(const std::string& moduleName);

 private:
  ScreenSaverDefaults() = default;
  // Opens the file that stat found at the path; false when the store must not open.
  bool openExisting(const std::string& folder, const struct stat& st);
  // Parses the file, and remembers the parse when the file is still the version stat saw.
  void parse(const struct stat* before);
  // Whether this store may change the file; false, with one log line the first time, when not.
  bool acceptsChanges();
  // The file as it is now, ready to be rewritten: a damaged or oversized file is kept aside
  // first and its damage left out; false when it must not be rewritten.
  bool readForRewrite(IniFile& file);
  // An oversized file copied aside without reading it into memory; false when no copy was kept.
  bool keepOversizedFile();
  // Copies the file's bytes to "<module>.ini<suffix><time>" beside it, with one log line that says
  // why; false when no copy could be made.
  bool keepCopy(const std::string& bytes, const char* suffix, const char* why);
  // The same, with the copy's bytes written by writeCopy into the new file's descriptor.
  bool keepCopyWith(const std::function<bool(int)>& writeCopy, const char* suffix, const char* why);
  std::string path_;
  // The file as last read (empty when it is missing, unreadable or oversized).
  std::shared_ptr<const IniFile> file_;
  // Values set (or removed: nothing) and not yet written, by section and key.
  std::map<std::pair<std::string, std::string>, std::optional<std::string>> changes_;
  bool writesRefused_ = false;
  bool readOnlyFolder_ = false;
  bool oversized_ = false;
};

}  // namespace mw
