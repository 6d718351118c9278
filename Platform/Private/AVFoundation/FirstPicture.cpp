#include "AVFoundation/FirstPicture.hpp"

#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "AVFoundation/ClipLimits.hpp"
#include "AVFoundation/ClipProbe.hpp"
#include "AVFoundation/StreamDecoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace mw {

namespace {

// Packets read for the first frame at most: a decoder that holds back a few B-frames gives it
// out within a handful; a stream that gives none by then is left to the player.
constexpr int kMaxPackets = 64;

// The colour matrix the player converts by: the stream's own, else its guess from the size.
int swsColourSpaceOf(const AVFrame& frame) {
  switch (frame.colorspace) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
    default: return frame.width >= 1280 || frame.height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  }
}

bool fullRange(const AVFrame& frame) {
  if (frame.color_range == AVCOL_RANGE_JPEG) return true;
  switch (frame.format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P: return true;
    default: return false;
  }
}

struct ScaleContext {
  SwsContext* context = nullptr;
  ~ScaleContext() { sws_freeContext(context); }
};

}  // namespace

std::shared_ptr<const FirstPicture> FirstPicture::decode(AVFormatContext* format, const ClipProbeResult& clip) {
  if (clip.hdr || clip.hasAlpha || clip.interlaced || clip.rotation % 90 != 0) return nullptr;
  const int index = clip.videoStream;
  if (index < 0 || index >= static_cast<int>(format->nb_streams)) return nullptr;
  StreamDecoder d;
  if (!d.prepare(format->streams[index]->codecpar)) return nullptr;
  d.codec->max_pixels = ClipLimits::kMaxPixels;
  if (avcodec_open2(d.codec, d.decoder, nullptr) < 0) return nullptr;
  if (!seekToFirstDecode(format, index, clip.firstDecodeTime)) return nullptr;
  int status = AVERROR(EAGAIN);
  for (int packets = 0; packets < kMaxPackets && status == AVERROR(EAGAIN);) {
    if (av_read_frame(format, d.packet) < 0) {
      // The stream ends within its first packets (a clip of a frame or two): what the decoder
      // still holds comes out now.
      avcodec_send_packet(d.codec, nullptr);
      status = avcodec_receive_frame(d.codec, d.frame);
      break;
    }
    if (d.packet->stream_index == index) {
      ++packets;
      if (avcodec_send_packet(d.codec, d.packet) >= 0) status = avcodec_receive_frame(d.codec, d.frame);
    }
    av_packet_unref(d.packet);
  }
  if (status < 0 || d.frame->width <= 0 || d.frame->height <= 0) return nullptr;
  const auto* pixels = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(d.frame->format));
  if (!pixels || (pixels->flags & AV_PIX_FMT_FLAG_HWACCEL) || !sws_isSupportedInput(static_cast<AVPixelFormat>(d.frame->format)))
    return nullptr;
  std::shared_ptr<FirstPicture> picture(new FirstPicture());
  picture->frame_ = av_frame_alloc();
  if (!picture->frame_) return nullptr;
  av_frame_move_ref(picture->frame_, d.frame);
  picture->position_ = clip.firstFrameTime;
  picture->duration_ = clip.firstFrameDuration;
  picture->rotation_ = clip.rotation;
  return picture;
}

FirstPicture::~FirstPicture() { av_frame_free(&frame_); }

bool FirstPicture::draw(QImage& image, const QRect& rect, Scaling scaling) const {
  const QRect area = rect & image.rect();
  if (area.isEmpty()) return true;
  const AVFrame& f = *frame_;
  const bool quarterTurn = rotation_ == 90 || rotation_ == 270;
  const double aspect = f.sample_aspect_ratio.num > 0 && f.sample_aspect_ratio.den > 0 ? av_q2d(f.sample_aspect_ratio) : 1.0;
  // The picture's size as shown, upright.
  double shownWidth = f.width * aspect, shownHeight = f.height;
  if (quarterTurn) std::swap(shownWidth, shownHeight);
  // Where the whole picture lies, centred on the rect (beyond it where it fills).
  double scaleX = rect.width() / shownWidth, scaleY = rect.height() / shownHeight;
  if (scaling == Scaling::Fit) scaleX = scaleY = std::min(scaleX, scaleY);
  if (scaling == Scaling::Fill) scaleX = scaleY = std::max(scaleX, scaleY);
  const int width = std::max(1, static_cast<int>(std::lround(shownWidth * scaleX)));
  const int height = std::max(1, static_cast<int>(std::lround(shownHeight * scaleY)));
  const QPoint origin(rect.x() + (rect.width() - width) / 2, rect.y() + (rect.height() - height) / 2);

  // Scaled and converted as stored, then turned.
  QImage scaled(quarterTurn ? height : width, quarterTurn ? width : height, QImage::Format_RGB32);
  if (scaled.isNull()) return false;
  ScaleContext scale;
  scale.context = sws_getContext(f.width, f.height, static_cast<AVPixelFormat>(f.format), scaled.width(), scaled.height(),
                                 AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scale.context) return false;
  int* inverse = nullptr;
  int* table = nullptr;
  int sourceRange = 0, range = 0, brightness = 0, contrast = 0, saturation = 0;
  // Answers -1 for a source of RGB, which has no matrix to set.
  if (sws_getColorspaceDetails(scale.context, &inverse, &sourceRange, &table, &range, &brightness, &contrast,
                               &saturation) >= 0)
    sws_setColorspaceDetails(scale.context, sws_getCoefficients(swsColourSpaceOf(f)), fullRange(f) ? 1 : 0, table, 1,
                             brightness, contrast, saturation);
  uint8_t* destination[4] = {scaled.bits(), nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(scaled.bytesPerLine()), 0, 0, 0};
  if (sws_scale(scale.context, f.data, f.linesize, 0, f.height, destination, strides) <= 0) return false;
  if (rotation_ != 0) scaled = scaled.transformed(QTransform().rotate(rotation_));

  QPainter painter(&image);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.setClipRect(area);
  if (!QRect(origin, scaled.size()).contains(area)) painter.fillRect(area, Qt::black);
  painter.drawImage(origin, scaled);
  return true;
}

}  // namespace mw
