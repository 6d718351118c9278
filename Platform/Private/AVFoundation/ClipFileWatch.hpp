// Notices that the bytes of the clip a core plays change under it: a file copied over it in
// place (its size goes to zero and grows again), cut short, or written again. The core opens the
// checked file through its descriptor, so a file put in its place by a rename never reaches the
// player and is no change here; what is watched is the size and modification time of that very
// file, read from the descriptor. A change is settled once the file has kept still for a moment
// (a copy writes without pause), so that the core checks the new bytes whole, not half written.
// Event thread of one core only; no shared state.
#pragma once
#include <cstdint>
#include <optional>

namespace mw {

class ClipFileWatch {
 public:
  enum class Change {
    None,      // the bytes are those that were checked
    Changing,  // they changed and are still changing (or only just stopped)
    Settled,   // they changed and have kept still for kQuiet since
  };
  // How long a changed file must keep still before it counts as whole, and how often it is
  // looked at: a look costs one fstat.
  static constexpr int64_t kQuietMicros = 1'000'000;
  static constexpr int64_t kLookMicros = 100'000;

  // Watches the file open at fd (not owned; it stays open while watched) from its state now.
  void watch(int fd);
  void clear() { fd_ = -1; }
  bool watching() const { return fd_ >= 0; }
  // The state of the file at `now` (a monotonic clock in µs), looking at it when a look is due.
  Change look(int64_t now);
  // The wait, in seconds, before the next look is due, for a wait on events; -1 when nothing is
  // watched.
  double secondsToNextLook(int64_t now) const;
  // The settled bytes were taken as they are (checked again): they are the new baseline.
  void accept();

 private:
  struct Stamp {
    long long size = 0;
    long long mtimeSec = 0;
    long long mtimeNsec = 0;
    bool operator==(const Stamp&) const = default;
  };
  std::optional<Stamp> stampNow() const;

  int fd_ = -1;
  Stamp checked_;                  // the bytes that were checked
  std::optional<Stamp> last_;      // what the last look saw, when it differed from checked_
  int64_t lastChangeAt_ = 0;       // when a look first saw last_
  int64_t nextLookAt_ = 0;
};

}  // namespace mw
