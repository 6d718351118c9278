// How a core ends. Workaround(mpv 0.35): mpv ends its core only once the file it is opening is open: its opener does
// not look back while it builds a timeline, and the looping timeline of a file of a thousand
// tracks took minutes to open, through which the host, stopped by a signal or the stop
// notification, held the screen. So the core ends on a thread of its own, which the owner waits
// for a moment only: a core ends in a few milliseconds otherwise, and one that takes longer ends
// by itself later, or with the process.
#include <unistd.h>

#include <mpv/client.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "AVFoundation/MpvCore.hpp"

namespace mw {

namespace {

constexpr auto kLongestWait = std::chrono::milliseconds(300);

struct Ending {
  std::mutex mutex;
  std::condition_variable done;
  bool over = false;
};

}  // namespace

void MpvCore::endCore(mpv_handle* handle, int clipFd, int groupFd) {
  auto ending = std::make_shared<Ending>();
  auto end = [handle, clipFd, groupFd, ending] {
    mpv_terminate_destroy(handle);
    if (clipFd >= 0) ::close(clipFd);
    if (groupFd >= 0) ::close(groupFd);
    std::lock_guard lock(ending->mutex);
    ending->over = true;
    ending->done.notify_all();
  };
  try {
    std::thread(end).detach();
  } catch (const std::system_error&) {
    end();  // no thread to be had: the core ends here, as it did before
    return;
  }
  std::unique_lock lock(ending->mutex);
  ending->done.wait_for(lock, kLongestWait, [&] { return ending->over; });
}

}  // namespace mw
