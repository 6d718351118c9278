#include "RuntimeFolder.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace mw::host {

namespace {

// A runtime folder as the XDG base directory rules want it: a folder of this user's that no one
// else may enter.
bool isPrivateFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 0777) == 0700;
}

// Qt's own fallback, as it would name it: runtime-USER in the temporary folder.
std::string qtFallback() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const passwd* user = ::getpwuid(::geteuid());
  std::string name = user && user->pw_name ? user->pw_name : std::to_string(::geteuid());
  return base + "/runtime-" + name;
}

}  // namespace

void RuntimeFolder::settle() {
  const char* given = std::getenv("XDG_RUNTIME_DIR");
  if (given && *given) return;
  std::string session = "/run/user/" + std::to_string(::geteuid());
  if (isPrivateFolder(session)) {
    ::setenv("XDG_RUNTIME_DIR", session.c_str(), 1);
    return;
  }
  std::string fallback = qtFallback();
  ::mkdir(fallback.c_str(), 0700);
  // Anything else (a folder of another user's, one that others may enter) is left to Qt, which
  // then says what is wrong with it.
  if (isPrivateFolder(fallback)) ::setenv("XDG_RUNTIME_DIR", fallback.c_str(), 1);
}

}  // namespace mw::host
