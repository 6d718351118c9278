/*
 * Reads the program's path from the kernel's /proc link and cuts the file name from it.
 */
#include "Foundation/NSProcessInfo.hpp"

#include <limits.h>
#include <unistd.h>

namespace mw {

std::string NSProcessInfo::executablePath() {
  char buffer[PATH_MAX] = {};
  // readlink writes no terminating NUL, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::string NSProcessInfo::processName() {
  std::string path = executablePath();
  if (path.empty()) return "?";
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace mw
