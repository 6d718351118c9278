/*
 * Reads and writes files through raw descriptors, looping until all the bytes have moved and
 * retrying calls that a signal interrupts. readWholeFile opens and closes its own descriptor; the
 * other two work on one that the caller owns and must close.
 */
#include "Foundation/FileDescriptorIO.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mw {

FileRead readWholeFile(const std::string& path, std::string& bytes, struct stat* opened) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? FileRead::Missing : FileRead::Failed;
  // The caller's message names the cause of a failure, which closing must not overwrite.
  auto closeKeepingErrno = [fd] {
    int saved = errno;
    ::close(fd);
    errno = saved;
  };
  // The status is taken from the open descriptor, not the path, so it describes the very file the
  // loop below reads, even if another is renamed over the path meanwhile.
  if (opened && ::fstat(fd, opened) != 0) {
    closeKeepingErrno();
    return FileRead::Failed;
  }
  bytes.clear();
  char buffer[65536];
  FileRead result = FileRead::Read;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = FileRead::Failed;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  closeKeepingErrno();
  return result;
}

bool readExactlyAt(int fd, long long offset, void* buffer, size_t n) {
  auto* out = static_cast<unsigned char*>(buffer);
  auto at = static_cast<off_t>(offset);
  while (n > 0) {
    ssize_t got = ::pread(fd, out, n, at);
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended short; bytes already copied stay in the buffer.
    if (got <= 0) return false;
    out += got;
    at += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool writeAllAndSync(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return ::fsync(fd) == 0;
}

}  // namespace mw
