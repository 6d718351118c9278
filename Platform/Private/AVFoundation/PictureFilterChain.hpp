// The video filters, the rotation and the hardware decoding of one core's picture, kept in step
// with what they depend on: the clip loaded last (set by a load, on the core's event thread) and
// the output a renderer gave the core (main thread). Either thread calls it; its own lock keeps
// the two apart, and mpv gets each value only when it differs from the one it has.
#pragma once
#include <mutex>
#include <string>

#include "AVFoundation/ClipProbe.hpp"
#include "Foundation/PlatformExport.hpp"

struct mpv_handle;

namespace mw {

class MW_PLATFORM_EXPORT PictureFilterChain {
 public:
  // The video filters (mpv's "vf" list, empty for none) that make the clip's picture what it
  // should look like, on mpv's OpenGL renderer or any other output: deinterlaced when the stream
  // is interlaced, turned upright, its alpha blended over black, tone-mapped. Pure; any thread.
  static std::string filtersFor(const ClipProbeResult& clip, bool openGLOutput);

  // For a core whose hwdec is defaultHwdec and whose video-rotate is "no", as the core's options
  // set them.
  PictureFilterChain(mpv_handle* handle, std::string defaultHwdec);

  void setClip(const ClipProbeResult& clip);
  void setOpenGLOutput(bool openGL);

 private:
  void apply();  // mutex_ held

  mpv_handle* const handle_;
  const std::string defaultHwdec_;
  std::mutex mutex_;
  ClipProbeResult clip_;
  bool openGLOutput_ = false;
  std::string appliedRotate_ = "no", appliedHwdec_, appliedFilters_;
};

}  // namespace mw
