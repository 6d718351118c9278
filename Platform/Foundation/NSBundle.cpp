/*
 * Finds a bundle's folder and answers questions about what is inside it: resources, information
 * values and the executable. The lookups by class end in bundleWithPath, which gives null unless
 * the path is an existing folder. executablePath relies on objectForInfoDictionaryKey, which opens
 * and parses the information file anew on each call, so a changed file is seen at the next lookup.
 */
#include "NSBundle.hpp"

#include <sys/stat.h>

#include <fstream>

#include "Foundation/IniFile.hpp"

namespace mw {

std::optional<std::map<std::string, std::string>> parseBundleInfo(const std::string& text) {
  IniFile file = IniFile::parse(text);
  if (file.isDamaged()) return std::nullopt;
  std::map<std::string, std::string> out;
  // Section and key are joined, so Executable under [Bundle] is found as "Bundle.Executable" and a
  // root key as ".key". emplace keeps the first of two pairs that join to the same name.
  for (auto& [at, value] : file.texts()) out.emplace(at.first + "." + at.second, value);
  return out;
}

std::shared_ptr<NSBundle> NSBundle::bundleWithPath(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return std::shared_ptr<NSBundle>(new NSBundle(p));
}

std::shared_ptr<NSBundle> NSBundle::bundleForClass(const NSClass* cls) {
  if (!cls || cls->bundlePath.empty()) return nullptr;
  return bundleWithPath(cls->bundlePath);
}

std::shared_ptr<NSBundle> NSBundle::bundleForClassNamed(const std::string& name) {
  return bundleForClass(NSClassRegistry::classNamed(name));
}

std::optional<URL> NSBundle::URLForResource(const std::string& name, const std::string& extension) const {
  if (name.empty() || name.find('/') != std::string::npos || extension.find('/') != std::string::npos)
    return std::nullopt;
  std::string file = resourcePath() + "/" + name + (extension.empty() ? "" : "." + extension);
  struct stat st {};
  // Anything that exists at the path counts, a folder included.
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return URL::fileURLWithPath(file);
}

std::optional<std::string> NSBundle::objectForInfoDictionaryKey(const std::string& key) const {
  // Only a regular file of sane size is read: a pipe or device in its place would block or never
  // end, and a huge file is not an information file.
  constexpr off_t kLargestInfoFile = IniFile::kLargestFile;
  struct stat st {};
  if (::stat(infoPath().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLargestInfoFile)
    return std::nullopt;
  std::ifstream in(infoPath(), std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  // One byte more than allowed is asked for, so that a file that grew after the stat shows itself
  // by filling it.
  text.resize(static_cast<size_t>(kLargestInfoFile) + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > static_cast<size_t>(kLargestInfoFile)) return std::nullopt;
  auto info = parseBundleInfo(text);
  if (!info) return std::nullopt;
  auto it = info->find("Bundle." + key);
  if (it == info->end() || it->second.empty()) return std::nullopt;
  return it->second;
}

std::optional<std::string> NSBundle::executablePath() const {
  auto exe = objectForInfoDictionaryKey("Executable");
  // The library must sit inside Contents/Linux; a name that climbs out is refused.
  if (!exe || exe->find('/') != std::string::npos || *exe == "." || *exe == "..") return std::nullopt;
  // Only the name has been checked; whether the file exists is left to the caller.
  return path_ + "/Contents/Linux/" + *exe;
}

}  // namespace mw
