/*
 * Owns the FFmpeg objects for decoding one stream, and seeks a reader to where that decoding
 * starts.
 */
#include "AVFoundation/StreamDecoder.hpp"

#include <cmath>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mw {

StreamDecoder::StreamDecoder() : packet(av_packet_alloc()), frame(av_frame_alloc()) {}

StreamDecoder::~StreamDecoder() {
  // These accept null, so a failed or skipped prepare needs no special case.
  avcodec_free_context(&codec);
  av_frame_free(&frame);
  av_packet_free(&packet);
}

bool StreamDecoder::prepare(const AVCodecParameters* parameters) {
  if (!packet || !frame || !(decoder = avcodec_find_decoder(parameters->codec_id))) return false;
  if (!(codec = avcodec_alloc_context3(decoder)) || avcodec_parameters_to_context(codec, parameters) < 0) return false;
  codec->thread_count = 1;
  return true;
}

bool seekToFirstDecode(AVFormatContext* format, int index, double firstDecodeTime) {
  // Rounds down, also below zero: -0.0334 s at 1/1000 gives -34, where a plain cast gives -33.
  const auto target = static_cast<int64_t>(std::floor(firstDecodeTime / av_q2d(format->streams[index]->time_base)));
  return avformat_seek_file(format, index, std::numeric_limits<int64_t>::min(), target, target, 0) >= 0;
}

}  // namespace mw
