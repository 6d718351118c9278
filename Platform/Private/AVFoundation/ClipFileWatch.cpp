/*
 * Polls an open descriptor's size and modification time to tell when a changed file has gone
 * quiet. watch() takes the baseline, look() compares against it at intervals, and accept() makes
 * the last changed stamp the new baseline.
 */
#include "AVFoundation/ClipFileWatch.hpp"

#include <sys/stat.h>

namespace mw {

std::optional<ClipFileWatch::Stamp> ClipFileWatch::stampNow() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
  return Stamp{static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
               static_cast<long long>(st.st_mtim.tv_nsec)};
}

void ClipFileWatch::watch(int fd) {
  fd_ = fd;
  last_.reset();
  lastChangeAt_ = nextLookAt_ = 0;
  if (auto stamp = stampNow())
    checked_ = *stamp;
  else
    fd_ = -1;  // nothing to compare with: the file is not watched
}

ClipFileWatch::Change ClipFileWatch::look(int64_t now) {
  if (fd_ < 0) return Change::None;
  if (now >= nextLookAt_) {
    nextLookAt_ = now + kLookMicros;
    const auto stamp = stampNow();
    if (stamp && *stamp == checked_) {
      // Written back as it was (or touched and restored): nothing to check again.
      last_.reset();
    } else if (stamp && (!last_ || !(*stamp == *last_))) {
      // Each further change restarts the quiet period, so a file still being written stays
      // Changing; a failed fstat leaves the state as it was.
      last_ = stamp;
      lastChangeAt_ = now;
    }
  }
  if (!last_) return Change::None;
  return now - lastChangeAt_ >= kQuietMicros ? Change::Settled : Change::Changing;
}

// Negative when nothing is watched, 0 when a look is due; a next look at 1500000 asked at 1000000
// gives 0.5.
double ClipFileWatch::secondsToNextLook(int64_t now) const {
  if (fd_ < 0) return -1;
  return nextLookAt_ > now ? double(nextLookAt_ - now) / 1e6 : 0;
}

void ClipFileWatch::accept() {
  if (last_) checked_ = *last_;
  last_.reset();
}

}  // namespace mw
