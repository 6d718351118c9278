/*
 * Wraps a plain path and derives a name or a printable form from it, leaving the path unchanged.
 */
#include "URL.hpp"

namespace mw {

URL URL::fileURLWithPath(std::string path) { return URL(std::move(path)); }

std::string URL::lastPathComponent() const {
  std::string p = path_;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/") return p;
  auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string URL::absoluteString() const {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  // Unsigned, so a byte above 127 cannot give a negative hex index: 0xC3 becomes "%C3".
  for (unsigned char c : path_) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace mw
