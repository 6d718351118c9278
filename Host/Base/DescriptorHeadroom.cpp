#include "DescriptorHeadroom.hpp"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>

namespace mw::host {

namespace {

// Descriptors open now, inherited ones included; the standard three when /proc cannot tell.
long openDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return 3;
  long count = 0;
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(dir);
  return count - 1;  // the listing's own
}

// A soft limit above this gains nothing and may trouble code that still uses select().
constexpr rlim_t kRaiseTo = 1024;

}  // namespace

std::optional<HostError> DescriptorHeadroom::ensure() {
  rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  const long open = openDescriptors();
  auto freeUnder = [open](rlim_t cap) { return cap == RLIM_INFINITY ? kNeeded : static_cast<long>(cap) - open; };
  if (freeUnder(limit.rlim_cur) >= kNeeded) return std::nullopt;
  if (freeUnder(limit.rlim_max) >= kNeeded) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY
                          ? std::max<rlim_t>(kRaiseTo, static_cast<rlim_t>(open + kNeeded))
                          : std::min(limit.rlim_max, std::max<rlim_t>(kRaiseTo, static_cast<rlim_t>(open + kNeeded)));
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return std::nullopt;
  }
  const long limitNow = limit.rlim_max == RLIM_INFINITY ? static_cast<long>(limit.rlim_cur) : static_cast<long>(limit.rlim_max);
  return HostError{EX_OSERR, "too few file descriptors: " + std::to_string(std::max(0L, limitNow - open)) + " of " +
                                 std::to_string(limitNow) + " are free, and the saver needs " + std::to_string(kNeeded) +
                                 " (raise the limit, as with ulimit -n)"};
}

}  // namespace mw::host
