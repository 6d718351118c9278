// Refuses an AVI file whose index (idx1) declares more chunks than its movi list can hold. Any
// thread; no shared state. The demuxer keeps an entry for each of the index's entries, so a small
// file with a large index costs its readers many times its size (bench/README.md has the
// figures); each entry stands for a chunk of the movi list, and every chunk takes at least its
// 8-byte header there.
#pragma once
#include <sys/types.h>

#include <string>

namespace mw {

class AviBudget {
 public:
  // Empty when the file (which begins with "RIFF") holds what its index declares, else the refusal.
  static std::string refusal(int fd, off_t size);
};

}  // namespace mw
