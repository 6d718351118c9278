// The image that the software renderer draws one frame of a window into, made from the window's
// backing store as it begins to paint. Main thread. It is the store's own image where the store
// paints into one, else a scratch image of the window's pixel size that finish() draws onto the
// store's device.
#pragma once
#include <QImage>
#include <QRect>
#include "Foundation/PlatformExport.hpp"

class QPaintDevice;

namespace mw {

class MW_PLATFORM_EXPORT SoftwareFrameImage {
 public:
  // `showsNoAlpha`: the window's pixels carry no alpha that the screen would show.
  SoftwareFrameImage(QPaintDevice* device, QSize pixelSize, bool showsNoAlpha);
  SoftwareFrameImage(const SoftwareFrameImage&) = delete;
  SoftwareFrameImage& operator=(const SoftwareFrameImage&) = delete;

  QImage& image() { return *image_; }
  // Puts the frame on the store's device when it was drawn into a scratch image.
  void finish(const QRect& area);

 private:
  QPaintDevice* device_;
  QImage* image_ = nullptr;
  QImage scratch_;
  QImage opaqueView_;
};

}  // namespace mw
