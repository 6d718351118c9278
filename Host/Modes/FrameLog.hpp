// The frame log: one line per presented frame, "<monotonic seconds> <clip position seconds> <view
// index>". Main thread. Each line is flushed as it is written, so a reader (the benchmarks) sees
// every frame at once and nothing is lost when the process ends by exit().
#pragma once
#include <cstdio>
#include <memory>
#include <string>

namespace mw::host {

class FrameLog {
 public:
  // nullptr with errorText filled when the file cannot be opened for writing.
  static std::unique_ptr<FrameLog> open(const std::string& path, std::string& errorText);
  ~FrameLog();
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  // clipPosition is the position of the frame as it reached the screen, as the view reports it
  // from the frame it drew; it is not mpv's time-pos, which runs a frame or two ahead.
  void framePresented(double clipPosition, int viewIndex);

 private:
  explicit FrameLog(std::FILE* file) : file_(file) {}
  std::FILE* file_ = nullptr;
};

}  // namespace mw::host
