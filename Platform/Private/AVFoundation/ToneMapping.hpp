// The picture filter that shows an HDR clip (PQ or HLG transfer, BT.2020 primaries, as phones
// record by default) as an SDR rendition of it, for outputs that do not tone-map themselves: mpv's
// software renderer converts with swscale, which ignores transfer and primaries, so an HDR
// picture came out washed out (a red bar as 135,82,57 where the OpenGL renderer showed 216,11,10).
// Any thread; no shared state.
#pragma once
#include <string>

namespace mw {

struct ClipProbeResult;

class ToneMapping {
 public:
  // mpv's "vf" entry that tone-maps the clip's picture to BT.709 SDR; empty for an SDR clip.
  static std::string filterFor(const ClipProbeResult& clip);
};

}  // namespace mw
