// A clip's first frame, decoded by libavcodec while the player still opens the clip, and drawn as
// the player's software output would draw that frame: the same scaler (bicubic) and colour matrix
// (the stream's own, else BT.709 from 1280x720 up and BT.601 below), turned upright, scaled to
// fit, fill or stretch the layer, black where the picture leaves the layer uncovered. The layer
// shows it until the player's own first frame replaces it, so a view has its picture as soon as
// the clip is checked instead of once the player has loaded its timeline and decoded the frame
// again. decode: any thread (the player's event thread); draw: any thread, one object may be drawn
// from several at once.
// Clips whose picture the player changes by filters first (HDR tone mapping, alpha blended over
// black, deinterlacing) get no first picture: the view waits for the player's frame, as before.
#pragma once
#include <memory>

#include <QImage>
#include <QRect>

extern "C" {
struct AVFormatContext;
struct AVFrame;
}

namespace mw {

struct ClipProbeResult;

class FirstPicture {
 public:
  enum class Scaling { Fit, Fill, Stretch };

  // The first frame of the probed clip's video stream (the format context the probe read it
  // with; the read position is left anywhere), or nullptr when the clip gets none or the frame
  // does not decode.
  static std::shared_ptr<const FirstPicture> decode(AVFormatContext* format, const ClipProbeResult& clip);
  ~FirstPicture();
  FirstPicture(const FirstPicture&) = delete;
  FirstPicture& operator=(const FirstPicture&) = delete;

  // The frame's position in its clip (the file's own timestamps), and how long it is shown.
  double position() const { return position_; }
  double duration() const { return duration_; }

  // Draws the picture into `rect` of an RGB32 or premultiplied ARGB32 image, every pixel of rect
  // written (opaque); false when it could not be converted (out of memory).
  bool draw(QImage& image, const QRect& rect, Scaling scaling) const;

 private:
  FirstPicture() = default;
  AVFrame* frame_ = nullptr;
  double position_ = 0;
  double duration_ = 0;
  int rotation_ = 0;  // clockwise degrees, a multiple of 90
};

}  // namespace mw
