#include "NSBundle.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "Foundation/TextLines.hpp"

namespace mw {

namespace {

// Well-formed UTF-8 only: no overlong forms (which could smuggle a NUL or a "/" past the checks
// on names), no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    unsigned lowest = 0;
    char32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2, lowest = 0x80, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, lowest = 0x800, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, lowest = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      auto cont = static_cast<unsigned char>(s[i + k]);
      if ((cont >> 6) != 2) return false;
      cp = (cp << 6) | (cont & 0x3F);
    }
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace

std::optional<std::map<std::string, std::string>> parseBundleInfo(const std::string& text) {
  if (text.find('\0') != std::string::npos || !isValidUtf8(text)) return std::nullopt;
  // Editors on other systems may begin the file with a byte order mark; it is not part of a line.
  const std::string bom = "\xEF\xBB\xBF";
  std::map<std::string, std::string> out;
  std::istringstream in(text.rfind(bom, 0) == 0 ? text.substr(bom.size()) : text);
  std::string line, section;
  while (std::getline(in, line)) {
    std::string t = trimmed(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[') {
      if (t.back() != ']' || t.size() < 3) return std::nullopt;
      section = trimmed(t.substr(1, t.size() - 2));
      continue;
    }
    auto eq = t.find('=');
    if (eq == std::string::npos || eq == 0) return std::nullopt;
    std::string key = trimmed(t.substr(0, eq));
    if (key.empty()) return std::nullopt;
    out[section + "." + key] = trimmed(t.substr(eq + 1));
  }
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
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return URL::fileURLWithPath(file);
}

std::optional<std::string> NSBundle::objectForInfoDictionaryKey(const std::string& key) const {
  // Only a regular file of sane size is read: a pipe or device in its place would block or never
  // end, and a huge file is not an information file.
  constexpr off_t kLargestInfoFile = 1 << 20;
  struct stat st {};
  if (::stat(infoPath().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLargestInfoFile)
    return std::nullopt;
  std::ifstream in(infoPath(), std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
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
  return path_ + "/Contents/Linux/" + *exe;
}

}  // namespace mw
