/*
 * Appends one line per presented frame to a text file that stays open for the object's lifetime.
 */
#include "FrameLog.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace mw::host {

std::unique_ptr<FrameLog> FrameLog::open(const std::string& path, std::string& errorText) {
  // Mode w empties an earlier log; e closes the descriptor on exec, so a program started later
  // does not inherit it.
  std::FILE* file = std::fopen(path.c_str(), "we");
  if (!file) {
    errorText = "cannot write the frame log \"" + path + "\": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<FrameLog>(new FrameLog(file));
}

FrameLog::~FrameLog() {
  if (file_) std::fclose(file_);
}

void FrameLog::framePresented(double clipPosition, int viewIndex) {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // 12 s and 500000000 ns become 12.500000.
  double seconds = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  std::fprintf(file_, "%.6f %.6f %d\n", seconds, clipPosition, viewIndex);
  std::fflush(file_);
}

}  // namespace mw::host
