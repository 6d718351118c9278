// Whether this machine has a GPU device node that hardware rendering or decoding could use: a DRM
// render node (dri/renderD*) or an NVIDIA device (nvidia*) under the device folder. Any thread.
// Without one, GL can only be a software rasteriser and hardware decoding can only fail, so the
// callers choose the software paths without trying (trying costs time and log noise).
#pragma once
#include <string>

#include "Foundation/PlatformExport.hpp"

namespace mw {

// `deviceRoot` is the device folder; tests point it at a folder of their own.
MW_PLATFORM_EXPORT bool hasHardwareVideoDevice(const std::string& deviceRoot = "/dev");

}  // namespace mw
