#include "ScreenSaver/SoftwareFrameImage.hpp"

#include <QPaintDevice>
#include <QPainter>

namespace mw {

SoftwareFrameImage::SoftwareFrameImage(QPaintDevice* device, QSize pixelSize, bool showsNoAlpha) : device_(device) {
  image_ = device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
  if (!image_) {
    scratch_ = QImage(pixelSize, QImage::Format_RGB32);
    image_ = &scratch_;
  }
  // A window without alpha gets a premultiplied image from the window system whose alpha byte is
  // never shown. Seen as Format_RGB32 over the same pixels, it is what mpv draws into directly,
  // saving an image and a copy per frame.
  if (image_->format() == QImage::Format_ARGB32_Premultiplied && showsNoAlpha) {
    opaqueView_ = QImage(image_->bits(), image_->width(), image_->height(), image_->bytesPerLine(), QImage::Format_RGB32);
    opaqueView_.setDevicePixelRatio(image_->devicePixelRatio());
    image_ = &opaqueView_;
  }
}

void SoftwareFrameImage::finish(const QRect& area) {
  if (image_ != &scratch_) return;
  QPainter painter(device_);
  painter.drawImage(area, scratch_);
}

}  // namespace mw
