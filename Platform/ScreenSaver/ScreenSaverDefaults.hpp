// A screen saver module's preferences: an INI file at $XDG_CONFIG_HOME/saverhost/<module>.ini
// (~/.config when unset), kept by QSettings. Main thread. Every object opened for a module reads
// the file afresh, and synchronize writes it at once, so a value written and synchronised is what
// the next opened store sees. Unlike the platform, opening answers nothing when the folder cannot
// be created or written, or the module name is not a plain name. A file that cannot be parsed is
// copied aside ("<module>.ini.unreadable-<time>") before anything is written over it.
#pragma once
#include <memory>
#include <optional>
#include <string>

class QSettings;

namespace mw {

class ScreenSaverDefaults {
 public:
  static std::shared_ptr<ScreenSaverDefaults> defaultsForModuleWithName(const std::string& moduleName);
  ~ScreenSaverDefaults();

  // The text stored under the key, or nothing when absent or not text.
  std::optional<std::string> stringForKey(const std::string& key) const;
  void setObject(const std::string& value, const std::string& key);
  void removeObjectForKey(const std::string& key);
  // Writes pending changes; false when the file could not be written.
  bool synchronize();

  const std::string& filePath() const { return path_; }
  // Where the module's file lives, whether or not it exists.
  static std::string pathForModule(const std::string& moduleName);

 private:
  ScreenSaverDefaults() = default;
  void keepUnparsableCopy();
  std::string path_;
  std::unique_ptr<QSettings> settings_;
  bool unparsable_ = false;
};

}  // namespace mw
