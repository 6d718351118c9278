// A bundle: a folder "Name.saver" with Contents/Info.ini, Contents/Linux/<library> and
// Contents/Resources. Main thread. Unlike the platform, the information file is a small INI file
// (section [Bundle]), and a bundle never loads its code itself: the host's loader does.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/PlatformExport.hpp"
#include "NSClassRegistry.hpp"
#include "URL.hpp"

namespace mw {

class MW_PLATFORM_EXPORT NSBundle {
 public:
  // The bundle at the folder, or nullptr when the folder does not exist.
  static std::shared_ptr<NSBundle> bundleWithPath(const std::string& path);
  // The bundle whose code registered the class, or nullptr.
  static std::shared_ptr<NSBundle> bundleForClass(const NSClass* cls);
  static std::shared_ptr<NSBundle> bundleForClassNamed(const std::string& name);

  const std::string& bundlePath() const { return path_; }
  std::string resourcePath() const { return path_ + "/Contents/Resources"; }
  std::string infoPath() const { return path_ + "/Contents/Info.ini"; }

  // The resource "name.ext" at the top of the resources folder, if it exists; it is not opened.
  std::optional<URL> URLForResource(const std::string& name, const std::string& extension) const;

  // Keys of Info.ini's [Bundle] section ("Identifier", "PrincipalClass", "Executable", ...).
  // Nothing when the file is missing, not a regular file, larger than 1 MiB, damaged or lacks
  // the key.
  std::optional<std::string> objectForInfoDictionaryKey(const std::string& key) const;
  std::optional<std::string> bundleIdentifier() const { return objectForInfoDictionaryKey("Identifier"); }
  std::optional<std::string> principalClassName() const { return objectForInfoDictionaryKey("PrincipalClass"); }
  // Absolute path of the bundle's library, from "Executable"; nothing when absent or unsafe.
  std::optional<std::string> executablePath() const;

 private:
  explicit NSBundle(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// What Info.ini holds, exposed for tests and fuzzing: section.key -> text, the root section (keys
// before any section, or in [General]) named "". Read as every INI file is (IniFile); nothing for
// a file with a line that cannot be read.
MW_PLATFORM_EXPORT std::optional<std::map<std::string, std::string>> parseBundleInfo(const std::string& text);

}  // namespace mw
