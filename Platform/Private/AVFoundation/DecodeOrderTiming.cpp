#include "AVFoundation/DecodeOrderTiming.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "AVFoundation/ClipLimits.hpp"
#include "AVFoundation/StreamDecoder.hpp"

namespace mw {

namespace {

// A decoder holds back a few frames at most (16 in H.264); past that the stream gives nothing.
constexpr int kMaxPackets = 32;

}  // namespace

double firstFrameTimeByDecodeOrder(AVFormatContext* format, int videoIndex, double firstDecodeTime, double frameRate) {
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  AVStream* stream = format->streams[videoIndex];
  const double unit = av_q2d(stream->time_base);
  if (!seekToFirstDecode(format, videoIndex, firstDecodeTime)) return kNone;
  // On one thread: frame threads hold frames of their own back, which is not the stream's delay.
  StreamDecoder o;
  if (!o.prepare(stream->codecpar)) return kNone;
  // Before the picture's size is checked: the decoder refuses a picture beyond the bound itself.
  o.codec->max_pixels = ClipLimits::kMaxPixels;
  o.codec->pkt_timebase = stream->time_base;
  if (avcodec_open2(o.codec, o.decoder, nullptr) < 0) return kNone;
  // The frame's own time where the packets gave it one, else the decode time of the packet it came
  // out at; then back by the frames the decoder holds, as mpv does for a stream timed this way.
  auto presented = [&]() {
    const int64_t at = o.frame->pts != AV_NOPTS_VALUE ? o.frame->pts : o.frame->pkt_dts;
    if (at == AV_NOPTS_VALUE) return kNone;
    const double delay = frameRate > 0 ? std::max(0, o.codec->has_b_frames) / frameRate : 0;
    return static_cast<double>(at) * unit - delay;
  };
  for (int packets = 0; packets < kMaxPackets && av_read_frame(format, o.packet) >= 0;) {
    const bool video = o.packet->stream_index == videoIndex;
    const int sent = video ? avcodec_send_packet(o.codec, o.packet) : 0;
    av_packet_unref(o.packet);
    if (!video) continue;
    ++packets;
    if (sent < 0 && sent != AVERROR(EAGAIN)) continue;  // a damaged packet: the next may decode
    if (avcodec_receive_frame(o.codec, o.frame) >= 0) return presented();
  }
  return kNone;
}

}  // namespace mw
