#include "AVFoundation/PictureFilterChain.hpp"

#include <mpv/client.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "AVFoundation/ToneMapping.hpp"

namespace mw {

std::string PictureFilterChain::filtersFor(const ClipProbeResult& clip, bool openGLOutput) {
  std::vector<std::string> filters;
  // First, while the lines of the stored picture are still the fields' lines. One picture out
  // for each picture in, so a pass shows each of the clip's frames once; and a picture the
  // decoder does not flag as interlaced goes through as it is.
  if (clip.interlaced) filters.emplace_back("lavfi-bwdif=mode=send_frame:deint=interlaced");
  if (!openGLOutput && clip.rotation != 0) {
    if (clip.rotation == 90) {
      filters.emplace_back("lavfi-transpose=dir=clock");
    } else if (clip.rotation == 180) {
      filters.emplace_back("lavfi-hflip");
      filters.emplace_back("lavfi-vflip");
    } else if (clip.rotation == 270) {
      filters.emplace_back("lavfi-transpose=dir=cclock");
    } else {
      char rotate[128];
      const double angle = clip.rotation * M_PI / 180.0;
      std::snprintf(rotate, sizeof rotate, "lavfi-rotate=angle=%.6f:ow=rotw(%.6f):oh=roth(%.6f)", angle, angle, angle);
      filters.emplace_back(rotate);
    }
  }
  // Colours multiplied by their alpha are the picture over black, which stays when the software
  // renderer's conversion drops the alpha.
  if (!openGLOutput && clip.hasAlpha) filters.emplace_back("lavfi=[premultiply=inplace=1]");
  // The OpenGL renderer tone-maps an HDR picture itself; the software one needs it done first.
  if (!openGLOutput) {
    if (std::string toneMap = ToneMapping::filterFor(clip); !toneMap.empty()) filters.push_back(toneMap);
  }
  std::string list;
  for (const auto& filter : filters) list += (list.empty() ? "" : ",") + filter;
  return list;
}

PictureFilterChain::PictureFilterChain(mpv_handle* handle, std::string defaultHwdec)
    : handle_(handle), defaultHwdec_(std::move(defaultHwdec)), appliedHwdec_(defaultHwdec_) {}

void PictureFilterChain::setClip(const ClipProbeResult& clip) {
  std::lock_guard lock(mutex_);
  clip_ = clip;
  clip_.fd = -1;  // the load keeps the descriptor; the facts are all this needs
  apply();
}

void PictureFilterChain::setOpenGLOutput(bool openGL) {
  std::lock_guard lock(mutex_);
  openGLOutput_ = openGL;
  apply();
}

void PictureFilterChain::apply() {
  const std::string rotate = openGLOutput_ ? "0" : "no";
  const std::string filters = filtersFor(clip_, openGLOutput_);
  // The filters work on frames in memory: frames of a hardware decoder would be copied back for
  // them, which costs more than decoding in software.
  const std::string hwdec = filters.empty() ? defaultHwdec_ : "no";
  if (rotate != appliedRotate_) mpv_set_property_string(handle_, "video-rotate", rotate.c_str());
  if (hwdec != appliedHwdec_) mpv_set_property_string(handle_, "hwdec", hwdec.c_str());
  if (filters != appliedFilters_) mpv_set_property_string(handle_, "vf", filters.c_str());
  appliedRotate_ = rotate;
  appliedHwdec_ = hwdec;
  appliedFilters_ = filters;
}

}  // namespace mw
