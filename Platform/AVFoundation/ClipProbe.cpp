#include "AVFoundation/ClipProbe.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include "AVFoundation/ClipBudget.hpp"

namespace mw {

namespace {

// Containers that hold their media themselves. Anything else (HLS, DASH, concat lists, image
// sequences, raw text formats) is refused, so a renamed playlist never reaches a player.
const char* const kPlainContainers = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts,mpeg,flv,ogg,asf";

struct FileSource {
  int fd = -1;
};

int readPacket(void* opaque, uint8_t* buffer, int size) {
  auto* source = static_cast<FileSource*>(opaque);
  ssize_t n;
  do {
    n = ::read(source->fd, buffer, static_cast<size_t>(size));
  } while (n < 0 && errno == EINTR);
  if (n == 0) return AVERROR_EOF;
  if (n < 0) return AVERROR(errno);
  return static_cast<int>(n);
}

int64_t seekTo(void* opaque, int64_t offset, int whence) {
  auto* source = static_cast<FileSource*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat st {};
    return ::fstat(source->fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
  }
  off_t at = ::lseek(source->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

ClipProbeResult failure(std::string text) {
  ClipProbeResult result;
  result.error = std::move(text);
  return result;
}

// Owns what libavformat allocates for one probe, whatever path leaves it.
struct ProbeResources {
  FileSource source;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  ~ProbeResources() {
    if (format) avformat_close_input(&format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (source.fd >= 0) ::close(source.fd);
  }
};

bool isInterlaced(AVFieldOrder order) {
  return order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB || order == AV_FIELD_BT;
}

// The field order of the stream's first picture as the codec's parser reads it from the picture's
// headers (H.264, HEVC, MPEG-2 and others that have a parser), without decoding anything: most
// containers do not say, and asking libavformat to find out decodes several pictures.
AVFieldOrder firstPictureFieldOrder(AVFormatContext* format, const AVStream* stream) {
  AVCodecParserContext* parser = av_parser_init(stream->codecpar->codec_id);
  if (!parser) return AV_FIELD_UNKNOWN;
  parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  AVCodecContext* codec = avcodec_alloc_context3(nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFieldOrder order = AV_FIELD_UNKNOWN;
  if (codec && packet && avcodec_parameters_to_context(codec, stream->codecpar) >= 0) {
    for (int packets = 0; packets < 64 && av_read_frame(format, packet) >= 0; ++packets) {
      const bool video = packet->stream_index == stream->index;
      if (video) {
        uint8_t* out = nullptr;
        int outSize = 0;
        av_parser_parse2(parser, codec, &out, &outSize, packet->data, packet->size, packet->pts, packet->dts, packet->pos);
        order = static_cast<AVFieldOrder>(parser->field_order);
      }
      av_packet_unref(packet);
      if (video) break;
    }
  }
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  av_parser_close(parser);
  return order;
}

}  // namespace

ClipProbeResult ClipProbe::probe(const std::string& path) {
  if (path.empty() || path.front() != '/') return failure("not an absolute file path");
  ProbeResources r;
  // O_NONBLOCK so that opening a FIFO cannot wait for a writer; the type is checked on the open
  // descriptor itself, so the file cannot be swapped between the check and the read.
  r.source.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (r.source.fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return failure("no such file");
    return failure(std::string("cannot open the file: ") + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(r.source.fd, &st) != 0) return failure(std::string("cannot read the file: ") + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return failure(S_ISDIR(st.st_mode) ? "is a folder, not a file" : "not a regular file");
  if (st.st_size == 0) return failure("unrecognized file format");
  // Before any demuxer sizes its tables from what the file declares.
  if (std::string why = ClipBudget::refusal(r.source.fd, st); !why.empty()) return failure(why);
  int flags = ::fcntl(r.source.fd, F_GETFL);
  if (flags >= 0) ::fcntl(r.source.fd, F_SETFL, flags & ~O_NONBLOCK);

  constexpr int kBufferSize = 64 * 1024;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  if (!buffer) return failure("out of memory");
  r.io = avio_alloc_context(buffer, kBufferSize, 0, &r.source, &readPacket, nullptr, &seekTo);
  if (!r.io) {
    av_free(buffer);
    return failure("out of memory");
  }
  r.format = avformat_alloc_context();
  if (!r.format) return failure("out of memory");
  r.format->pb = r.io;
  r.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  r.format->format_whitelist = av_strdup(kPlainContainers);
  r.format->protocol_whitelist = av_strdup("none");
  // avformat_open_input frees the context on failure.
  if (avformat_open_input(&r.format, nullptr, nullptr, nullptr) < 0) {
    r.format = nullptr;
    return failure("unrecognized file format");
  }

  // Stream information is read at most once: a second avformat_find_stream_info on the same
  // context reads freed decoder state (an FLV, whose streams appear only while it is read, crashed
  // the probe that way).
  bool streamInfoRead = false;
  auto readStreamInfo = [&] {
    if (streamInfoRead) return false;
    streamInfoRead = true;
    return avformat_find_stream_info(r.format, nullptr) >= 0;
  };
  int index = av_find_best_stream(r.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0 && readStreamInfo()) index = av_find_best_stream(r.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return failure("no video track");
  AVStream* stream = r.format->streams[index];

  double duration = 0;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) duration = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  if (duration <= 0) {
    if (readStreamInfo() && stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
      duration = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    else if (r.format->duration != AV_NOPTS_VALUE && r.format->duration > 0)
      duration = static_cast<double>(r.format->duration) / AV_TIME_BASE;
  }
  if (!(duration > 0)) return failure("the video track has no duration");

  ClipProbeResult result;
  result.playable = true;
  result.videoDuration = duration;
  result.fd = ::fcntl(r.source.fd, F_DUPFD_CLOEXEC, 0);
  if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0) result.frameRate = av_q2d(stream->avg_frame_rate);
  result.width = stream->codecpar->width;
  result.height = stream->codecpar->height;
  result.bitRate = stream->codecpar->bit_rate > 0 ? stream->codecpar->bit_rate : std::max<int64_t>(0, r.format->bit_rate);
  result.isH264 = stream->codecpar->codec_id == AV_CODEC_ID_H264;
  if (const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
    // The matrix's angle is counter-clockwise.
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isfinite(counterClockwise))
      result.rotation = (static_cast<int>(std::lround(-counterClockwise)) % 360 + 360) % 360;
  }
  const auto* pixels = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(stream->codecpar->format));
  result.hasAlpha = (pixels && (pixels->flags & AV_PIX_FMT_FLAG_ALPHA)) || stream->codecpar->bits_per_coded_sample == 32;
  AVFieldOrder order = stream->codecpar->field_order;
  if (order == AV_FIELD_UNKNOWN) order = firstPictureFieldOrder(r.format, stream);
  result.interlaced = isInterlaced(order);
  return result;
}

}  // namespace mw
