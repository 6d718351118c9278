#include "StandardDescriptors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace mw::host {

void StandardDescriptors::keepOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() answers the lowest free number, which is this one: those below it are open by now.
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace mw::host
