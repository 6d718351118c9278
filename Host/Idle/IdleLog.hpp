// The idle watcher's one-line messages on standard error: "saverhost: idle watcher: ...".
#pragma once
#include <cstdio>
#include <string>

namespace mw::host {

inline void idleLog(const std::string& message) {
  std::fprintf(stderr, "saverhost: idle watcher: %s\n", message.c_str());
  std::fflush(stderr);
}

}  // namespace mw::host
