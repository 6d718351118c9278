#include "AVFoundation/ClipProbe.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include "AVFoundation/ClipBudget.hpp"
#include "AVFoundation/ClipLimits.hpp"
#include "AVFoundation/DecodeOrderTiming.hpp"
#include "AVFoundation/StillPicture.hpp"

namespace mw {

namespace {

// Containers that hold their media themselves. Anything else (HLS, DASH, concat lists, image
// sequences, raw text formats) is refused, so a renamed playlist never reaches a player.
// The rule that admits a container: libavformat reads it as a file of its own that begins with a
// signature (beginsAsItsContainer checks it); it holds coded video with times (not a picture,
// an image sequence or a bare elementary stream); and nothing it holds can make a reader open
// other media (no playlist, manifest, concat list, reference or external essence that libavformat
// follows). So the broadcast, cinema and camera files (MXF, GXF, LXF, R3D, Phantom Cine, DV),
// recorders' files (NuppelVideo, WTV, RealMedia), NUT, IVF, YUV4MPEG and the video files of games
// (Bink, Smacker, DXA) join the list; HLS, DASH, concat, image2 and the raw streams never do.
const char* const kPlainContainers = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts,mpeg,flv,ogg,asf"
                                     ",mxf,gxf,lxf,r3d,cine,dv,nuv,wtv,rm,nut,ivf,yuv4mpegpipe,bink,smk,dxa";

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

// Whether a Matroska file's EBML header names Matroska or WebM as its DocType, the two mpv's own
// reader takes: for any other, mpv tries its further readers, those of timelines among them.
bool namesMatroskaOrWebM(int fd) {
  unsigned char b[256] = {};
  ssize_t n;
  do {
    n = ::pread(fd, b, sizeof b, 0);
  } while (n < 0 && errno == EINTR);
  // The header's own ID (4 bytes) and size (a number of 1 to 8 bytes), then its children: a
  // 2-byte ID each here, and a size of 1 to 8 bytes.
  auto numberLength = [](unsigned char first) {
    for (int length = 1; length <= 8; ++length)
      if (first & (0x80 >> (length - 1))) return length;
    return 0;
  };
  auto numberAt = [&](ssize_t at, int length) {
    uint64_t value = b[at] & (0xFFu >> length);
    for (int i = 1; i < length; ++i) value = value << 8 | b[at + i];
    return value;
  };
  if (n < 5) return false;
  const int headerLength = numberLength(b[4]);
  if (headerLength == 0) return false;
  const ssize_t end = std::min<ssize_t>(n, 4 + headerLength + static_cast<ssize_t>(std::min<uint64_t>(numberAt(4, headerLength), sizeof b)));
  for (ssize_t at = 4 + headerLength; at + 3 <= end;) {
    const int length = numberLength(b[at + 2]);
    if (length == 0 || at + 2 + length > end) return false;
    const uint64_t size = numberAt(at + 2, length);
    const ssize_t value = at + 2 + length;
    if (size > static_cast<uint64_t>(end - value)) return false;
    if (b[at] == 0x42 && b[at + 1] == 0x82) {
      const std::string docType(reinterpret_cast<const char*>(b + value), static_cast<size_t>(size));
      return docType == "matroska" || docType == "webm";
    }
    at = value + static_cast<ssize_t>(size);
  }
  return false;
}

// Whether the file begins as the container libavformat found in it. libavformat resyncs past
// leading bytes it does not understand (an MPEG-TS reader skips to the first sync byte it finds),
// but mpv picks its reader by what the file begins with, and its readers of timelines, playlists
// and cue sheets follow what they name. A clip must be the container from its first byte.
bool beginsAsItsContainer(int fd, const std::string& format) {
  unsigned char b[16] = {};
  ssize_t n;
  do {
    n = ::pread(fd, b, sizeof b, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 8) return false;
  auto is = [&](size_t at, const char* text) { return std::memcmp(b + at, text, std::strlen(text)) == 0; };
  auto first = [&](const char* name) { return format.rfind(name, 0) == 0; };
  if (first("mov,")) {
    for (const char* box : {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "uuid", "junk", "styp", "sidx", "moof"})
      if (is(4, box)) return true;
    return false;
  }
  if (first("matroska")) return b[0] == 0x1a && b[1] == 0x45 && b[2] == 0xdf && b[3] == 0xa3 && namesMatroskaOrWebM(fd);
  if (first("avi")) return is(0, "RIFF");
  if (first("mpegts")) return b[0] == 0x47 || b[4] == 0x47;  // 188-byte packets, or 192 with a time code
  if (first("mpeg")) return b[0] == 0 && b[1] == 0 && b[2] == 1;
  if (first("flv")) return is(0, "FLV");
  if (first("ogg")) return is(0, "OggS");
  if (first("asf")) return b[0] == 0x30 && b[1] == 0x26 && b[2] == 0xb2 && b[3] == 0x75;
  // The header partition pack's key (a run-in before it is allowed by MXF and refused here).
  if (first("mxf")) return std::memcmp(b, "\x06\x0e\x2b\x34\x02\x05\x01\x01\x0d\x01\x02\x01\x01\x02", 14) == 0;
  if (first("gxf")) return std::memcmp(b, "\0\0\0\0\x01\xbc", 6) == 0;
  if (first("lxf")) return is(0, "LEITCHER");
  if (first("r3d")) return is(4, "RED1");
  if (first("cine")) return is(0, "CI") && b[2] == 0x2c && b[3] == 0;
  if (first("dv")) return b[0] == 0x1f && b[1] == 0x07 && b[2] == 0x00;  // a DIF header block
  if (first("nuv")) return is(0, "NuppelVideo") || is(0, "MythTVVideo");
  if (first("wtv")) return std::memcmp(b, "\xb7\xd8\x00\x20\x37\x49\xda\x11\xa6\x4e\x00\x07\xe9\x5e\xad\x8d", 16) == 0;
  if (first("rm")) return is(0, ".RMF");
  if (first("nut")) return is(0, "nut/multi");
  if (first("ivf")) return is(0, "DKIF");
  if (first("yuv4mpegpipe")) return is(0, "YUV4MPEG2");
  if (first("bink")) return is(0, "BIK") || is(0, "KB2");
  if (first("smk")) return is(0, "SMK2") || is(0, "SMK4");
  if (first("dxa")) return is(0, "DEXA");
  return false;
}

// The video stream's own span, from its packets, which is what the player shows: the header's
// figures are not. A stream may start late (MPEG-TS at 1.4 s, an MP4 without edit list at its
// decoder delay), and the last frame of a variable-rate stream may end past the duration the
// header gives.
struct VideoSpan {
  double firstFrame = std::numeric_limits<double>::infinity();  // presentation time, seconds
  double firstDecode = std::numeric_limits<double>::quiet_NaN();  // decode time of the first packet
  double firstFrameDuration = 0;
  double lastFrame = -std::numeric_limits<double>::infinity();
  double lastFrameDuration = 0;  // as its packet gives it, 0 when unknown
  double end = -std::numeric_limits<double>::infinity();  // of the last frame, where its duration is known
  int frames = 0;
  double previousFrame = -std::numeric_limits<double>::infinity();  // the one before lastFrame
  bool wholeStreamRead = false;  // the head read reached the end
  bool endRead = false;          // the packets up to the end were read
  bool found() const { return std::isfinite(firstFrame) && std::isfinite(lastFrame); }
};

void readPackets(AVFormatContext* format, int index, VideoSpan& span, bool head, long long byteBudget) {
  AVStream* stream = format->streams[index];
  const double unit = av_q2d(stream->time_base);
  AVPacket* packet = av_packet_alloc();
  if (!packet) return;
  constexpr int kMaxHeadFrames = 64;
  bool decodedPastFirstFrame = false;
  for (;;) {
    int status = av_read_frame(format, packet);
    if (status < 0) {
      span.endRead = status == AVERROR_EOF;
      if (head) span.wholeStreamRead = span.endRead;
      break;
    }
    byteBudget -= packet->size;
    // A packet the demuxer could read only in part (a file cut short inside it, its index
    // whole) does not decode: the frames end before it.
    const bool counts = packet->stream_index == index && !(packet->flags & (AV_PKT_FLAG_DISCARD | AV_PKT_FLAG_CORRUPT)) &&
                        (packet->pts != AV_NOPTS_VALUE || packet->dts != AV_NOPTS_VALUE);
    if (counts) {
      double pts = static_cast<double>(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts) * unit;
      double duration = packet->duration > 0 ? static_cast<double>(packet->duration) * unit : 0;
      if (head) {
        ++span.frames;
        if (std::isnan(span.firstDecode) && packet->dts != AV_NOPTS_VALUE) span.firstDecode = static_cast<double>(packet->dts) * unit;
        if (pts < span.firstFrame) {
          span.firstFrame = pts;
          span.firstFrameDuration = duration;
        }
        decodedPastFirstFrame = packet->dts != AV_NOPTS_VALUE && static_cast<double>(packet->dts) * unit >= span.firstFrame;
      }
      if (pts > span.lastFrame) {
        span.previousFrame = span.lastFrame;
        span.lastFrame = pts;
        span.lastFrameDuration = duration;
      } else if (pts < span.lastFrame && pts > span.previousFrame) {
        span.previousFrame = pts;
      }
      if (duration > 0) span.end = std::max(span.end, pts + duration);
    }
    av_packet_unref(packet);
    // Once decoding has passed the earliest presentation time seen, no later frame is shown
    // before it (a frame is never shown before it is decoded); a second frame says the clip is
    // not a still.
    if (head && ((decodedPastFirstFrame && span.frames >= 2) || span.frames >= kMaxHeadFrames)) break;
    if (byteBudget <= 0) break;
  }
  av_packet_free(&packet);
}

// Back to the packet decoded first, at `time` (seconds in the stream's timestamps).
void rewind(AVFormatContext* format, int index, double time) {
  const auto target = static_cast<int64_t>(std::floor(time / av_q2d(format->streams[index]->time_base)));
  avformat_seek_file(format, index, std::numeric_limits<int64_t>::min(), target, target, 0);
}

// A file whose header gives no duration (WebM as browsers and screen recorders write it, with
// clusters as they came and no index) is read on to its end: libavformat's Matroska reader finds
// a position in a file without an index only by reading up to it (after a seek to a byte near the
// end it resyncs from the last cluster it knew). Packets are not decoded, so minutes of a
// recording read in milliseconds from the page cache (bench/README.md). The budget bounds it, and
// a recording longer than that plays as far as it was read.
void readToEndWithoutDuration(AVFormatContext* format, int index, VideoSpan& span) {
  constexpr long long kByteBudget = 1LL << 30;
  readPackets(format, index, span, false, kByteBudget);
}

VideoSpan videoSpanOf(AVFormatContext* format, int index, double headerEnd) {
  // A few packets at the head, then those of the last second or so; within a budget of bytes, so
  // that a clip of huge frames or without keyframes near its end is not read whole.
  constexpr long long kByteBudget = 48LL << 20;
  VideoSpan span;
  readPackets(format, index, span, true, kByteBudget);
  if (!span.found() || span.wholeStreamRead) return span;
  if (!(headerEnd > span.firstFrame)) {
    readToEndWithoutDuration(format, index, span);
    return span;
  }
  AVStream* stream = format->streams[index];
  const double unit = av_q2d(stream->time_base);
  const double from = std::max(span.firstFrame, headerEnd - 1.5);
  const auto target = static_cast<int64_t>(std::floor(from / unit));
  if (avformat_seek_file(format, index, std::numeric_limits<int64_t>::min(), target, target, 0) >= 0)
    readPackets(format, index, span, false, kByteBudget);
  return span;
}

// Opens the path as a regular file, checks what it declares against what it holds, and leaves the
// descriptor blocking for the reads that follow. Answers the refusal, or "" when `source` is open.
std::string openRegularFile(const std::string& path, FileSource& source) {
  // O_NONBLOCK so that opening a FIFO cannot wait for a writer; the type is checked on the open
  // descriptor itself, so the file cannot be swapped between the check and the read.
  source.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (source.fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return "no such file";
    return std::string("cannot open the file: ") + std::strerror(errno);
  }
  struct stat st {};
  if (::fstat(source.fd, &st) != 0) return std::string("cannot read the file: ") + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? "is a folder, not a file" : "not a regular file";
  if (st.st_size == 0) return "unrecognized file format";
  // Before any demuxer sizes its tables from what the file declares.
  if (std::string why = ClipBudget::refusal(source.fd, st); !why.empty()) return why;
  int flags = ::fcntl(source.fd, F_GETFL);
  if (flags >= 0) ::fcntl(source.fd, F_SETFL, flags & ~O_NONBLOCK);
  return "";
}

// Opens the demuxer on the file, through our own reads, among the plain containers only.
std::string openDemuxer(ProbeResources& r) {
  constexpr int kBufferSize = 64 * 1024;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  if (!buffer) return "out of memory";
  r.io = avio_alloc_context(buffer, kBufferSize, 0, &r.source, &readPacket, nullptr, &seekTo);
  if (!r.io) {
    av_free(buffer);
    return "out of memory";
  }
  r.format = avformat_alloc_context();
  if (!r.format) return "out of memory";
  r.format->pb = r.io;
  r.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  r.format->format_whitelist = av_strdup(kPlainContainers);
  r.format->protocol_whitelist = av_strdup("none");
  // avformat_open_input frees the context on failure.
  if (avformat_open_input(&r.format, nullptr, nullptr, nullptr) < 0) {
    r.format = nullptr;
    return "unrecognized file format";
  }
  return "";
}

// Stream information is read at most once: a second avformat_find_stream_info on the same context
// reads freed decoder state (an FLV, whose streams appear only while it is read, crashed the probe
// that way).
class StreamInfo {
 public:
  explicit StreamInfo(AVFormatContext* format) : format_(format) {}
  bool read() {
    if (read_) return false;
    read_ = true;
    return avformat_find_stream_info(format_, nullptr) >= 0;
  }

 private:
  AVFormatContext* format_;
  bool read_ = false;
};

int videoStreamIndex(AVFormatContext* format, StreamInfo& info) {
  int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0 && info.read()) index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  return index;
}

// The stream's number among the file's video streams, from 1, in the order of the file's tracks:
// what mpv numbers its video tracks by, with libavformat's reader as with its own Matroska one.
int videoTrackNumber(AVFormatContext* format, int index) {
  int number = 0;
  for (int i = 0; i <= index; ++i)
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ++number;
  return number;
}

// The video stream's duration by the header: the stream's own, else the file's; 0 when neither says.
double headerDuration(AVFormatContext* format, AVStream* stream, StreamInfo& info) {
  auto streamDuration = [stream] {
    return stream->duration != AV_NOPTS_VALUE && stream->duration > 0
               ? static_cast<double>(stream->duration) * av_q2d(stream->time_base)
               : 0.0;
  };
  if (double duration = streamDuration(); duration > 0) return duration;
  if (info.read() && streamDuration() > 0) return streamDuration();
  if (format->duration != AV_NOPTS_VALUE && format->duration > 0) return static_cast<double>(format->duration) / AV_TIME_BASE;
  return 0;
}

// Where the frames start and end: from the packets read at the head and near the end, else from
// the header.
void readTiming(AVFormatContext* format, int index, double duration, ClipProbeResult& result) {
  AVStream* stream = format->streams[index];
  const double unit = av_q2d(stream->time_base);
  double headerStart = stream->start_time != AV_NOPTS_VALUE ? static_cast<double>(stream->start_time) * unit : 0;
  if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0) result.frameRate = av_q2d(stream->avg_frame_rate);
  VideoSpan span = videoSpanOf(format, index, headerStart + duration);
  if (!span.found()) {
    result.firstFrameTime = result.firstDecodeTime = headerStart;
    result.firstFrameDuration = result.frameRate > 0 ? 1 / result.frameRate : 0;
    result.endTime = headerStart + duration;
    return;
  }
  // A last frame whose duration the container does not give lasts as long as the one before it,
  // else one frame at the stream's rate.
  double interval = std::isfinite(span.previousFrame) ? span.lastFrame - span.previousFrame
                    : result.frameRate > 0             ? 1 / result.frameRate
                                                       : duration;
  double end = std::max(span.end, span.lastFrame + (span.end > span.lastFrame ? 0 : interval));
  // A muxer that does not know how long the last frame lasts may write a single tick (1/600 s
  // in a variable-rate MP4 of a phone's), which shows the frame for a blink, or not at all: a
  // last frame shorter than a quarter of the interval before it lasts that interval.
  if (span.lastFrameDuration > 0 && std::isfinite(span.previousFrame) && span.lastFrameDuration * 4 < interval)
    end = std::max(end, span.lastFrame + interval);
  // Packets left unread: the header's end is the better guess.
  if (!span.endRead) end = std::max(end, headerStart + duration);
  result.firstFrameTime = span.firstFrame;
  result.firstDecodeTime = std::isnan(span.firstDecode) ? span.firstFrame : span.firstDecode;
  result.firstFrameDuration = span.firstFrameDuration > 0 ? span.firstFrameDuration : interval;
  result.endTime = end;
  if (span.wholeStreamRead) result.frameCount = span.frames;
}

// What the picture needs for display: codec, size, rate of bits, turn, alpha and interlace.
void readPicture(AVFormatContext* format, int index, ClipProbeResult& result) {
  AVStream* stream = format->streams[index];
  const AVCodecParameters* codec = stream->codecpar;
  result.codecName = avcodec_get_name(codec->codec_id);
  result.width = codec->width;
  result.height = codec->height;
  result.bitRate = codec->bit_rate > 0 ? codec->bit_rate : std::max<int64_t>(0, format->bit_rate);
  result.isH264 = codec->codec_id == AV_CODEC_ID_H264;
  if (const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
    // The matrix's angle is counter-clockwise.
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isfinite(counterClockwise))
      result.rotation = (static_cast<int>(std::lround(-counterClockwise)) % 360 + 360) % 360;
  }
  const auto* pixels = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(codec->format));
  result.hasAlpha = (pixels && (pixels->flags & AV_PIX_FMT_FLAG_ALPHA)) || codec->bits_per_coded_sample == 32;
  auto named = [](const char* name) { return std::string(name && std::strcmp(name, "unknown") != 0 ? name : ""); };
  if (codec->color_trc != AVCOL_TRC_UNSPECIFIED) result.colorTransfer = named(av_color_transfer_name(codec->color_trc));
  if (codec->color_primaries != AVCOL_PRI_UNSPECIFIED) result.colorPrimaries = named(av_color_primaries_name(codec->color_primaries));
  if (codec->color_space != AVCOL_SPC_UNSPECIFIED) result.colorMatrix = named(av_color_space_name(codec->color_space));
  result.fullRange = codec->color_range == AVCOL_RANGE_JPEG;
  result.hdr = codec->color_trc == AVCOL_TRC_SMPTE2084 || codec->color_trc == AVCOL_TRC_ARIB_STD_B67;
  AVFieldOrder order = codec->field_order;
  if (order == AV_FIELD_UNKNOWN) {
    // The span's reads left the position near the end.
    rewind(format, index, result.firstDecodeTime);
    order = firstPictureFieldOrder(format, stream);
  }
  result.interlaced = isInterlaced(order);
}

}  // namespace

ClipProbeResult ClipProbe::probe(const std::string& path, const FurtherLook& look) {
  if (path.empty() || path.front() != '/') return failure("not an absolute file path");
  ProbeResources r;
  if (std::string why = openRegularFile(path, r.source); !why.empty()) return failure(why);
  if (std::string why = openDemuxer(r); !why.empty()) return failure(why);
  std::string formatName = r.format->iformat && r.format->iformat->name ? r.format->iformat->name : "";
  if (!beginsAsItsContainer(r.source.fd, formatName)) return failure("not a plain media file");
  if (std::string why = ClipLimits::streamCountRefusal(r.format); !why.empty()) return failure(why);

  StreamInfo info(r.format);
  const int index = videoStreamIndex(r.format, info);
  if (std::string why = ClipLimits::streamCountRefusal(r.format); !why.empty()) return failure(why);
  if (index < 0) return failure("no video track");
  // 0 when the header does not say: the packets then give the span.
  const double duration = headerDuration(r.format, r.format->streams[index], info);

  ClipProbeResult result;
  readTiming(r.format, index, duration, result);
  // AVI's packets carry decode times only, so where B-frames are packed the first frame is shown
  // later than the first packet's time; a pass that started there would hold the last frame at
  // every wrap for the difference. mpv's reader of AVI is libavformat's, so this is its timing.
  if (formatName == "avi") {
    const double first = firstFrameTimeByDecodeOrder(r.format, index, result.firstDecodeTime, result.frameRate);
    if (std::isfinite(first) && first < result.endTime) result.firstFrameTime = first;
  }
  if (!(result.endTime > result.firstFrameTime)) return failure("the video track has no duration");
  result.onePicture = result.frameCount == 1 || showsOnePicture(r.format, index, result.firstDecodeTime);
  result.formatName = formatName;
  result.videoStream = index;
  result.videoTrack = videoTrackNumber(r.format, index);
  result.videoDuration = result.endTime - result.firstFrameTime;
  // An MXF header gives the stored picture's size (MPEG-2 in whole macroblocks: 192 lines for
  // 180), where the decoder's, which the player reports, comes from the stream's information.
  if (formatName == "mxf") info.read();
  readPicture(r.format, index, result);
  if (std::string why = ClipLimits::pictureSizeRefusal(r.format, index, result.firstDecodeTime); !why.empty())
    return failure(why);
  result.playable = true;
  if (look) look(r.format, result);
  result.fd = ::fcntl(r.source.fd, F_DUPFD_CLOEXEC, 0);
  return result;
}

}  // namespace mw
