// The fourth byte of 32-bit pixels made opaque. mpv leaves that byte of its "bgr0" pixels
// undefined; Format_RGB32 promises 0xff there, a window's image with alpha shows it, and
// conversions to formats with alpha keep it as it is. Any thread, on pixels the caller owns.
#pragma once
#include <cstddef>

#include "Foundation/PlatformExport.hpp"

class QImage;

namespace mw {

// Sets the alpha byte of `width` pixels in each of `height` rows, `stride` bytes apart; what lies
// between the rows is left alone.
MW_PLATFORM_EXPORT void makePixelsOpaque(unsigned char* firstPixel, size_t stride, int width, int height);
// Every pixel of an image of Format_RGB32; an image of any other format is left alone, since its
// alpha byte means what it says.
MW_PLATFORM_EXPORT void makeOpaque(QImage& image);

}  // namespace mw
