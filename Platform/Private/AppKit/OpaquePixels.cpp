#include "AppKit/OpaquePixels.hpp"

#include <QImage>
#include <cstdint>
#include <cstring>

namespace mw {

void makePixelsOpaque(unsigned char* firstPixel, size_t stride, int width, int height) {
  // Four pixels at a time: the compiler does not vectorise the plain loop at -O2, and this pass
  // touches every pixel of every frame.
  using FourPixels = uint32_t __attribute__((vector_size(16)));
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(firstPixel + static_cast<size_t>(y) * stride);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
      FourPixels four;
      std::memcpy(&four, line + x, sizeof four);
      four |= 0xff000000u;
      std::memcpy(line + x, &four, sizeof four);
    }
    for (; x < width; ++x) line[x] |= 0xff000000u;
  }
}

void makeOpaque(QImage& image) {
  if (image.format() != QImage::Format_RGB32 || image.isNull()) return;
  makePixelsOpaque(image.bits(), static_cast<size_t>(image.bytesPerLine()), image.width(), image.height());
}

}  // namespace mw
