#include "ScreenSaver/StaleLockFile.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "Foundation/NSLog.hpp"

namespace mw {

namespace {

std::string thisHost() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// QLockFile writes its owner as lines: the process id, the program's name, the host's name.
// Whether those lines name a process that has ended on this machine; false when they name none,
// or another machine's.
bool namesAnEndedProcess(std::string_view text, bool& named) {
  named = false;
  size_t end = text.find('\n');
  std::string pidText(text.substr(0, end));
  if (pidText.empty() || pidText.size() > 10 || pidText.find_first_not_of("0123456789") != std::string::npos) return false;
  long pid = std::strtol(pidText.c_str(), nullptr, 10);
  if (pid <= 0 || pid > INT_MAX) return false;
  named = true;
  std::string_view rest = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  size_t appEnd = rest.find('\n');
  if (appEnd != std::string_view::npos) {
    std::string_view hostLine = rest.substr(appEnd + 1);
    hostLine = hostLine.substr(0, hostLine.find('\n'));
    if (!hostLine.empty() && hostLine != thisHost()) return false;
  }
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

bool StaleLockFile::removeIfStale(const std::string& lockPath) {
  int fd = ::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat opened {};
  bool stale = false;
  // Held while the file is removed, so that no writer takes it in between.
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    char text[512];
    ssize_t n = ::read(fd, text, sizeof text);
    bool named = false;
    if (n >= 0) {
      bool ended = namesAnEndedProcess(std::string_view(text, static_cast<size_t>(n)), named);
      stale = !named || ended;
    }
    struct stat now {};
    stale = stale && ::lstat(lockPath.c_str(), &now) == 0 && now.st_dev == opened.st_dev && now.st_ino == opened.st_ino &&
            ::unlink(lockPath.c_str()) == 0;
    if (stale)
      NSLog(named ? "saverhost: lock file %@ was left by a writer that has ended; took it over"
                  : "saverhost: lock file %@ names no writer and none holds it; took it over",
            lockPath);
  }
  ::close(fd);
  return stale;
}

}  // namespace mw
