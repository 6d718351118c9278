#include "AVFoundation/ToneMapping.hpp"

#include "AVFoundation/ClipProbe.hpp"

namespace mw {

std::string ToneMapping::filterFor(const ClipProbeResult& clip) {
  if (!clip.hdr) return {};
  // The input's colours are named, not left to the frame's tags: zscale finds no path between
  // colour spaces it is not told (libavutil's names are zscale's too). One conversion to linear
  // light in BT.709 primaries with SDR's white at 1 (100 cd/m²), then mobius, which keeps the
  // tones up to SDR's white nearly as they are and rolls off only the highlights above it, as the
  // OpenGL renderer's tone mapping does; then BT.709's transfer and matrix, in the 8-bit 4:2:0
  // that the software renderer converts cheapest. Two conversions, not three (primaries apart),
  // which keeps the chain cheaper than ffmpeg's own at 2160p (bench/README.md).
  const std::string primaries = clip.colorPrimaries.empty() ? "bt2020" : clip.colorPrimaries;
  const std::string matrix = clip.colorMatrix.empty() ? "bt2020nc" : clip.colorMatrix;
  const std::string range = clip.fullRange ? "full" : "limited";
  return "lavfi=[zscale=tin=" + clip.colorTransfer + ":pin=" + primaries + ":min=" + matrix + ":rin=" + range +
         ":t=linear:p=bt709:npl=100,format=gbrpf32le,tonemap=tonemap=mobius:desat=0,"
         "zscale=t=bt709:m=bt709:r=limited,format=yuv420p]";
}

}  // namespace mw
