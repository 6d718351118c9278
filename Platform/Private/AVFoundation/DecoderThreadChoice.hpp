// How many threads decode a clip, from the load the probe reads off it (picture size, frame rate,
// codec, bit rate). Pure arithmetic; any thread.
//
// Frame threads each hold a frame in flight and hand every frame between them: on a clip that one
// thread decodes with room to spare, four cost more CPU than one, and at 1080p60 the one-thread
// floor is under the four-thread one (bench/README.md). So a clip whose decoding is estimated at no
// more than half of one core here gets one thread. The estimate is what one thread took to decode
// natural footage here (the figures are in bench/README.md); more bits a pixel than a camera's cost
// more, in proportion, and a codec not measured counts twice. Half a core leaves the rest for a machine slower than this one and for the
// decoder's restart on the keyframe at each seam (see DecodeAhead).
#pragma once
#include <algorithm>

#include "AVFoundation/ClipProbe.hpp"
#include "Foundation/PlatformExport.hpp"

namespace mw {

class MW_PLATFORM_EXPORT DecoderThreadChoice {
 public:
  // The share of one core up to which one thread decodes the clip.
  static constexpr double kOneThreadLoad = 0.5;
  // Cores one thread takes for 1920x1080 at 30 frames a second of H.264 or HEVC at a camera's
  // bit density, and that density (bits a pixel).
  static constexpr double kLoadPer1080p30 = 0.17;
  static constexpr double kCameraBitsPerPixel = 0.16;

  // Estimated cores one thread takes to decode the clip; < 0 when the probe could not say (no
  // size, frame rate or bit rate).
  static double estimatedLoad(const ClipProbeResult& clip);
  // 1 for a clip within kOneThreadLoad; else one per 1080p30 of pixel rate above four times that,
  // up to the cores and 16; else 0, the core's default (up to four). Unknown facts count against
  // the single thread.
  static int threadsFor(const ClipProbeResult& clip, int cores);
  // What a load of the clip gets: the count fixed (fixCount), or threadsFor on the cores this
  // process may run on.
  static int countFor(const ClipProbeResult& clip);
  // The cores this process may run on (its CPU affinity), at least 1: a decoder given more frame
  // threads than that waits for all of them to fill before its first frame.
  static int usableCores();
  // The threads a decoder given `threads` (0: the core's default) runs.
  static int effectiveThreads(int threads, int cores) { return threads > 0 ? threads : std::max(1, std::min(4, cores)); }
  // Clips loaded from now on decode on this many threads (at most 16), whatever their load; 0 lets
  // the choice above decide again. A program measuring what the choice saves fixes it.
  static void fixCount(int threads);
  static int fixedCount();
};

}  // namespace mw
