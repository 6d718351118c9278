// A screen saver module's preferences: an INI file at $XDG_CONFIG_HOME/saverhost/<module>.ini
// (~/.config when unset), kept by QSettings. Main thread. Every object opened for a module reads
// the file afresh, and synchronize writes it at once, so a value written and synchronised is what
// the next opened store sees. "Afresh" costs one stat while the file is the one parsed before (same
// inode, size, modification and change times): its text values are then taken from that parse.
// QSettings writes through a temporary file and a rename, so a reader never sees half a file; the
// file is made readable by its user only (0600). A symbolic link at the file's place (a dotfile
// manager's) is written through: the temporary file goes beside the file it names, the link stays,
// and that file keeps its mode; a link to anything but a regular file is left alone, with a log
// line, and the store does not open.
// Unlike the platform:
// - opening answers nothing when no configuration folder can be named (no XDG_CONFIG_HOME, HOME
//   or home folder in the password database), the folder cannot be created, the module's file
//   does not exist and the folder cannot be written, the module's file is not a regular file, or
//   the module name is not a plain name;
// - a file in a folder this user may not write is read; every write to it is refused, with one log
//   line at the first;
// - a write that fails says why in one log line, and synchronize answers false;
// - a lock file that a writer which has ended left beside the file is taken over at once;
// - a file larger than IniFileCheck::kLargestFile is not parsed: it reads as empty, and is kept
//   aside as a damaged file is before the first write, which starts the file afresh;
// - a value that is not text (a list, a byte array, a variant) reads as nothing;
// - a file that cannot be parsed, or cannot be read, is never rewritten silently: before the first
//   write it is copied aside ("<module>.ini.unreadable-<time>", 0600) with one log line, and when
//   no copy can be made every write is refused and the file is left as it is;
// - a sound file with lines a rewrite would drop (comments, a key given twice) is copied aside in
//   the same way before the first write ("<module>.ini.before-rewrite-<time>").
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/PlatformExport.hpp"

class QSettings;
struct stat;

namespace mw {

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
  using TextValues = std::map<std::string, std::string>;
  // Opens the file that stat found at the path; false when the store must not open.
  bool openExisting(const std::string& folder, const struct stat& st);
  // Parses the file with QSettings; remembers its text values when the file is sound.
  void parse(const struct stat* before);
  // The QSettings object, made on first need: reads that the remembered values answer need none.
  QSettings& settings() const;
  // Makes the file safe to write over; false when it must not be written.
  bool prepareToWrite();
  // A damaged file: a copy of it kept aside, and a fresh QSettings object; false when no copy
  // could be kept.
  bool keepDamagedFile();
  // A sound file that a rewrite would lose lines of: a copy of it kept aside; false when one was
  // needed and none could be kept.
  bool keepLinesARewriteDrops();
  // An oversized file: copied aside without reading it into memory, then emptied; false when no
  // copy could be kept.
  bool keepOversizedFile();
  void makeFilePrivate();
  // Copies the file's bytes to "<module>.ini<suffix><time>" beside it, with one log line that says
  // why; false when no copy could be made.
  bool keepCopy(const std::string& bytes, const char* suffix, const char* why);
  // The same, with the copy's bytes written by writeCopy into the new file's descriptor.
  bool keepCopyWith(const std::function<bool(int)>& writeCopy, const char* suffix, const char* why);
  std::string path_;
  mutable std::unique_ptr<QSettings> settings_;
  // The text values of the file as last parsed, while no QSettings object has been made.
  std::shared_ptr<const TextValues> values_;
  bool damaged_ = false;
  bool writesRefused_ = false;
  bool prepared_ = false;
  bool readOnlyFolder_ = false;
  bool oversized_ = false;
};

}  // namespace mw
