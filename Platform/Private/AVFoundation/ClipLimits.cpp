#include "AVFoundation/ClipLimits.hpp"

#include "AVFoundation/StreamDecoder.hpp"

#include <cmath>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mw {

namespace {

constexpr const char* kTooLarge = "the picture is too large";

struct Size {
  long long width = 0, height = 0;
  long long pixels() const { return width * height; }
};

// Owns what one look at the first picture allocates.
struct FirstPicture : StreamDecoder {
  AVCodecParserContext* parser = nullptr;
  ~FirstPicture() { av_parser_close(parser); }
};

// The first packet of the stream, from the packet decoded first; false when none comes soon.
bool readFirstPacket(AVFormatContext* format, int index, double firstDecodeTime, AVPacket* packet) {
  seekToFirstDecode(format, index, firstDecodeTime);
  for (int packets = 0; packets < 64; ++packets) {
    if (av_read_frame(format, packet) < 0) return false;
    if (packet->stream_index == index) return true;
    av_packet_unref(packet);
  }
  return false;
}

// The picture's coded size from the codec's parser (the sequence header of H.264, HEVC, MPEG-2 and
// the like, or the avcC before it); 0x0 when the parser does not say.
Size parsedSize(const AVCodecParameters* parameters, FirstPicture& p) {
  p.parser = av_parser_init(parameters->codec_id);
  if (!p.parser) return {};
  p.parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  uint8_t* out = nullptr;
  int outSize = 0;
  av_parser_parse2(p.parser, p.codec, &out, &outSize, p.packet->data, p.packet->size, p.packet->pts, p.packet->dts,
                   p.packet->pos);
  Size size{std::max(p.parser->coded_width, p.parser->width), std::max(p.parser->coded_height, p.parser->height)};
  return size.width > 0 && size.height > 0 ? size : Size{};
}

}  // namespace

std::string ClipLimits::streamCountRefusal(const AVFormatContext* format) {
  return format->nb_streams > kMaxStreams ? "the file holds too many tracks" : "";
}

std::string ClipLimits::pictureSizeRefusal(AVFormatContext* format, int index, double firstDecodeTime) {
  const AVCodecParameters* parameters = format->streams[index]->codecpar;
  Size declared{parameters->width, parameters->height};
  FirstPicture p;
  if (!p.prepare(parameters)) return "out of memory";
  // No picture to look at: the player finds none either, and the container's size stands.
  if (!readFirstPacket(format, index, firstDecodeTime, p.packet)) return declared.pixels() > kMaxPixels ? kTooLarge : "";
  Size coded = parsedSize(parameters, p);
  if (coded.pixels() == 0) {
    // Codecs whose parser does not read the size (PNG, JPEG, ProRes and others that code each
    // picture by itself): decode the first picture, which the decoder refuses to allocate beyond
    // the bound once it has read the picture's own header.
    p.codec->max_pixels = kMaxPixels;
    p.codec->width = p.codec->height = p.codec->coded_width = p.codec->coded_height = 0;
    if (avcodec_open2(p.codec, p.decoder, nullptr) < 0) return "";
    int status = avcodec_send_packet(p.codec, p.packet);
    if (status >= 0) status = avcodec_receive_frame(p.codec, p.frame);
    if (status == AVERROR(EAGAIN)) {
      avcodec_send_packet(p.codec, nullptr);
      status = avcodec_receive_frame(p.codec, p.frame);
    }
    if (status >= 0) coded = {p.frame->width, p.frame->height};
    else if (status == AVERROR(EINVAL)) return kTooLarge;
  }
  return coded.pixels() > kMaxPixels ? kTooLarge : "";
}

}  // namespace mw
