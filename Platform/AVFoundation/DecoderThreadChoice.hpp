// How many threads decode a clip, from the load the probe reads off it (picture size, frame rate,
// codec, bit rate). Pure arithmetic; any thread.
//
// Frame threads each hold a frame in flight and hand every frame between them: on a clip that one
// thread decodes with room to spare, four cost 6 to 11 % more CPU than one (1080p30 H.264 of camera
// footage at 10 Mbit/s), and the one-thread floor at 1080p60 is 15 % under the four-thread one. So
// a clip whose decoding is estimated at no more than half of one core here gets one thread. The
// estimate is what one thread took to decode natural footage here (bench/README.md): 0.165 of a
// core for 1080p30 H.264 at 8.9 Mbit/s, 0.32 at 1080p60 and 18 Mbit/s, 0.41 for 2160p30 HEVC at
// 9.3 Mbit/s; more bits a pixel than a camera's cost more, in proportion, and a codec not measured
// counts twice. Half a core leaves the rest for a machine slower than this one and for the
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
  // The cores this process may run on (its CPU affinity), at least 1: a decoder given more frame
  // threads than that waits for all of them to fill before its first frame.
  static int usableCores();
  // The threads a decoder given `threads` (0: the core's default) runs.
  static int effectiveThreads(int threads, int cores) { return threads > 0 ? threads : std::max(1, std::min(4, cores)); }
};

}  // namespace mw
