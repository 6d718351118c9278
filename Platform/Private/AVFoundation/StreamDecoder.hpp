// One video stream's decoder with the packet and frame it works with, for the probe's short looks
// at a clip's first pictures. Any thread; one look at a time per object.
#pragma once

extern "C" {
struct AVCodec;
struct AVCodecContext;
struct AVCodecParameters;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
}

namespace mw {

struct StreamDecoder {
  StreamDecoder();
  ~StreamDecoder();
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  // The decoder for the stream, set up from its parameters on one thread, so that the frames it
  // gives come in the stream's own order and no frame thread holds any back; not yet opened.
  // False when the codec has no decoder or memory runs out.
  bool prepare(const AVCodecParameters* parameters);

  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  AVCodecContext* codec = nullptr;
  const AVCodec* decoder = nullptr;
};

// Seeks to the stream's packet that decodes first; false where the reader cannot seek there.
bool seekToFirstDecode(AVFormatContext* format, int index, double firstDecodeTime);

}  // namespace mw
