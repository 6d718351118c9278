// How far the decoder of a looping clip decodes ahead of the picture: a queue of decoded frames
// between mpv's decoder and its output (mpv's vd-queue), sized from what the probe read. Pure
// arithmetic; any thread.
//
// Why: every pass of the looping timeline is a segment of its own, and at a segment's end mpv
// drains the decoder and starts it afresh on the next pass's keyframe. mpv's output shows a frame
// only once it holds the frame after it, so the last frame of a pass waited for the first frame of
// the next to be decoded from scratch, the longer the larger the picture (bench/README.md, "Figures
// behind choices in the code"). With frames decoded ahead, the next pass's first frames are decoded
// while the queue still shows the last ones of this pass.
#pragma once
#include <cstdint>
#include <string>

#include "AVFoundation/ClipProbe.hpp"
#include "Foundation/PlatformExport.hpp"

namespace mw {

class MW_PLATFORM_EXPORT DecodeAhead {
 public:
  // The longest restart of the decoder at a seam that was measured: the queue holds that much of
  // the clip and more.
  static constexpr double kSeconds = 0.2;
  // At most this much memory in queued frames (mpv's own bound for the queue; eight 8-bit frames of
  // 7680x4320), and never fewer than two frames.
  static constexpr int64_t kMaxBytes = 512ll * 1024 * 1024;
  static constexpr int kMinFrames = 2;

  struct Queue {
    int frames = 0;       // 0: no queue (a clip played once, or nothing known of it)
    int64_t bytes = 0;    // what the frames may take: at most kMaxBytes
    double seconds = 0;   // the frames' span, with a frame to spare
  };
  // decoderThreads: the frame threads the clip is decoded with. After its restart the decoder gives
  // its first frame only once each thread holds one, and the drain before it holds as many, so the
  // queue holds twice that and two frames more (fewer still left the last frame of each pass late
  // at 4320p).
  static Queue forClip(const ClipProbeResult& clip, bool looping, int decoderThreads);
  // mpv's per-file options for the queue ("" for none), each preceded by a comma.
  static std::string mpvOptions(const Queue& queue);
};

}  // namespace mw
