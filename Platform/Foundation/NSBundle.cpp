#include "NSBundle.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace mw {

namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool isValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += len;
  }
  return true;
}

}  // namespace

std::optional<std::map<std::string, std::string>> parseBundleInfo(const std::string& text) {
  if (text.find('\0') != std::string::npos || !isValidUtf8(text)) return std::nullopt;
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line, section;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[') {
      if (t.back() != ']' || t.size() < 3) return std::nullopt;
      section = trim(t.substr(1, t.size() - 2));
      continue;
    }
    auto eq = t.find('=');
    if (eq == std::string::npos || eq == 0) return std::nullopt;
    std::string key = trim(t.substr(0, eq));
    if (key.empty()) return std::nullopt;
    out[section + "." + key] = trim(t.substr(eq + 1));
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
  std::ifstream in(infoPath(), std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > 1 << 20) return std::nullopt;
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
