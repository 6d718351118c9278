// Fuzz target for the clip path: the input is a clip file. ClipProbe checks it as the player would
// (budget, container, video stream, duration); a clip it accepts is then opened the way mpv's
// demuxer opens it, through libavformat with no container list of ours: probed by content, its
// stream information read, packets read to the end of the file, then a seek back to the start
// and some packets again, as the looping timeline does at every pass. Built only with clang
// (-fsanitize=fuzzer). A crash, an input that takes over the timeout (-timeout=2) or a single
// allocation over the limit (-malloc_limit_mb=64) is a finding.
// Run: fuzz_clip -max_total_time=60 -timeout=2 -malloc_limit_mb=64 CORPUS SEEDS
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "AVFoundation/ClipProbe.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// One in-memory regular file for every input, named as the player names a descriptor.
int clipFile() {
  static int fd = [] {
    av_log_set_level(AV_LOG_QUIET);
    return ::memfd_create("clip", MFD_CLOEXEC);
  }();
  return fd;
}

void openAsThePlayerDoes(int fd) {
  const std::string url = "file:/proc/self/fd/" + std::to_string(fd);
  AVFormatContext* format = nullptr;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  if (avformat_open_input(&format, url.c_str(), nullptr, &options) < 0) {
    av_dict_free(&options);
    return;
  }
  av_dict_free(&options);
  if (avformat_find_stream_info(format, nullptr) >= 0) {
    AVPacket* packet = av_packet_alloc();
    // Every packet of a small file; a pass of the timeline reads them all.
    for (int i = 0; i < 4096 && av_read_frame(format, packet) >= 0; ++i) av_packet_unref(packet);
    if (av_seek_frame(format, -1, 0, AVSEEK_FLAG_BACKWARD) >= 0)
      for (int i = 0; i < 64 && av_read_frame(format, packet) >= 0; ++i) av_packet_unref(packet);
    av_packet_free(&packet);
  }
  avformat_close_input(&format);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = clipFile();
  check(fd >= 0);
  check(::ftruncate(fd, 0) == 0);
  size_t written = 0;
  while (written < size) {
    ssize_t n = ::pwrite(fd, data + written, size - written, static_cast<off_t>(written));
    check(n > 0);
    written += static_cast<size_t>(n);
  }
  mw::ClipProbeResult result = mw::ClipProbe::probe("/proc/self/fd/" + std::to_string(fd));
  if (!result.playable) {
    check(!result.error.empty() && result.fd < 0);
    return 0;
  }
  check(result.videoDuration > 0 && result.fd >= 0);
  openAsThePlayerDoes(result.fd);
  ::close(result.fd);
  return 0;
}
