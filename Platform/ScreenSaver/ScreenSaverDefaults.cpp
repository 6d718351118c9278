#include "ScreenSaverDefaults.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSettings>
#include <cstdlib>
#include <ctime>

#include "Foundation/NSLog.hpp"

namespace mw {

namespace {

bool isPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\0' || c == '\n') return false;
  return true;
}

std::string configHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config";
}

bool makeFolder(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  auto slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !makeFolder(path.substr(0, slash))) return false;
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::string ScreenSaverDefaults::pathForModule(const std::string& moduleName) {
  return configHome() + "/saverhost/" + moduleName + ".ini";
}

std::shared_ptr<ScreenSaverDefaults> ScreenSaverDefaults::defaultsForModuleWithName(const std::string& moduleName) {
  if (!isPlainName(moduleName)) return nullptr;
  std::string folder = configHome() + "/saverhost";
  if (!makeFolder(folder) || ::access(folder.c_str(), W_OK | X_OK) != 0) return nullptr;
  std::shared_ptr<ScreenSaverDefaults> d(new ScreenSaverDefaults());
  d->path_ = folder + "/" + moduleName + ".ini";
  d->settings_ = std::make_unique<QSettings>(QString::fromStdString(d->path_), QSettings::IniFormat);
  d->unparsable_ = d->settings_->status() == QSettings::FormatError;
  return d;
}

ScreenSaverDefaults::~ScreenSaverDefaults() = default;

std::optional<std::string> ScreenSaverDefaults::stringForKey(const std::string& key) const {
  QVariant v = settings_->value(QString::fromStdString(key));
  if (!v.isValid() || v.typeId() != QMetaType::QString) return std::nullopt;
  return v.toString().toStdString();
}

void ScreenSaverDefaults::keepUnparsableCopy() {
  if (!unparsable_) return;
  unparsable_ = false;
  std::string copy = path_ + ".unreadable-" + std::to_string(std::time(nullptr));
  if (QFile::copy(QString::fromStdString(path_), QString::fromStdString(copy)))
    NSLog("saverhost: preferences file %@ could not be read; kept it as %@", path_, copy);
}

void ScreenSaverDefaults::setObject(const std::string& value, const std::string& key) {
  keepUnparsableCopy();
  settings_->setValue(QString::fromStdString(key), QString::fromStdString(value));
}

void ScreenSaverDefaults::removeObjectForKey(const std::string& key) {
  keepUnparsableCopy();
  settings_->remove(QString::fromStdString(key));
}

bool ScreenSaverDefaults::synchronize() {
  keepUnparsableCopy();
  settings_->sync();
  return settings_->status() == QSettings::NoError;
}

}  // namespace mw
