#include "AVFoundation/StillPicture.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace mw {

namespace {

// A frame that repeats its reference takes a few dozen bytes in H.264, HEVC, VP9 and AV1; a
// frame with any change of its own is larger, except a very small one, which decoding catches.
constexpr int kTinyPacket = 256;
// Beyond this the examination would cost more than drawing the frames saves.
constexpr int kMaxFrames = 600;
constexpr long long kMaxPixels = 1920LL * 1088;

struct Owned {
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  AVFrame* first = nullptr;
  AVCodecContext* codec = nullptr;
  std::vector<AVPacket*> packets;
  ~Owned() {
    for (auto*& p : packets) av_packet_free(&p);
    av_packet_free(&packet);
    av_frame_free(&frame);
    av_frame_free(&first);
    avcodec_free_context(&codec);
  }
};

bool samePicture(const AVFrame& a, const AVFrame& b) {
  if (a.format != b.format || a.width != b.width || a.height != b.height) return false;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(a.format));
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL))) return false;
  for (int plane = 0; plane < av_pix_fmt_count_planes(static_cast<AVPixelFormat>(a.format)); ++plane) {
    int bytes = av_image_get_linesize(static_cast<AVPixelFormat>(a.format), a.width, plane);
    int rows = plane == 1 || plane == 2 ? AV_CEIL_RSHIFT(a.height, desc->log2_chroma_h) : a.height;
    if (bytes <= 0 || !a.data[plane] || !b.data[plane]) return false;
    for (int y = 0; y < rows; ++y)
      if (std::memcmp(a.data[plane] + static_cast<ptrdiff_t>(y) * a.linesize[plane],
                      b.data[plane] + static_cast<ptrdiff_t>(y) * b.linesize[plane], static_cast<size_t>(bytes)) != 0)
        return false;
  }
  return true;
}

}  // namespace

bool showsOnePicture(AVFormatContext* format, int videoIndex, double firstDecodeTime) {
  AVStream* stream = format->streams[videoIndex];
  const AVCodecParameters* par = stream->codecpar;
  if (static_cast<long long>(par->width) * par->height > kMaxPixels || par->width <= 0 || par->height <= 0) return false;
  const auto start = static_cast<int64_t>(std::floor(firstDecodeTime / av_q2d(stream->time_base)));
  if (avformat_seek_file(format, videoIndex, std::numeric_limits<int64_t>::min(), start, start, 0) < 0) return false;
  Owned o;
  if (!o.packet || !o.frame) return false;
  // The packets first: most clips show that they move at their second packet, without a decoder.
  bool identicalToFirst = true;
  while (av_read_frame(format, o.packet) >= 0) {
    bool video = o.packet->stream_index == videoIndex;
    if (video) {
      if (static_cast<int>(o.packets.size()) >= kMaxFrames) return false;
      if (!o.packets.empty()) {
        const AVPacket& first = *o.packets.front();
        bool same = o.packet->size == first.size && std::memcmp(o.packet->data, first.data, static_cast<size_t>(first.size)) == 0;
        identicalToFirst = identicalToFirst && same;
        if (!same && o.packet->size > kTinyPacket) return false;
      }
      // A packet equal to the first shares the first one's bytes.
      o.packets.push_back(av_packet_clone(!o.packets.empty() && identicalToFirst ? o.packets.front() : o.packet));
      if (!o.packets.back()) return false;
    }
    av_packet_unref(o.packet);
  }
  if (o.packets.size() < 2) return false;
  // An intra-only stream of equal packets decodes to equal pictures.
  if (identicalToFirst) return true;

  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  if (!decoder || !(o.codec = avcodec_alloc_context3(decoder))) return false;
  if (avcodec_parameters_to_context(o.codec, par) < 0) return false;
  o.codec->thread_count = 1;
  if (avcodec_open2(o.codec, decoder, nullptr) < 0) return false;
  int pictures = 0;
  auto drain = [&]() {
    for (;;) {
      int status = avcodec_receive_frame(o.codec, o.frame);
      if (status < 0) return status == AVERROR(EAGAIN) || status == AVERROR_EOF;
      ++pictures;
      bool same = true;
      if (!o.first)
        o.first = av_frame_clone(o.frame);
      else
        same = samePicture(*o.first, *o.frame);
      av_frame_unref(o.frame);
      if (!o.first || !same) return false;
    }
  };
  for (AVPacket* p : o.packets) {
    if (avcodec_send_packet(o.codec, p) < 0 || !drain()) return false;
  }
  if (avcodec_send_packet(o.codec, nullptr) < 0 || !drain()) return false;
  // Every packet gave its picture: none was lost to an error the decoder hid.
  return pictures == static_cast<int>(o.packets.size());
}

}  // namespace mw
