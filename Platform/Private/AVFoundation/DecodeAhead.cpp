#include "AVFoundation/DecodeAhead.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace mw {

DecodeAhead::Queue DecodeAhead::forClip(const ClipProbeResult& clip, bool looping, int decoderThreads) {
  // A clip played once has no seam; one whose size is unknown is not sized on a guess.
  if (!looping || clip.width <= 0 || clip.height <= 0) return {};
  // A clip whose frame rate the container does not give is counted at 60 frames a second.
  const double fps = clip.frameRate > 0 ? clip.frameRate : 60.0;
  // Counted as 4:2:0 at 16 bits a sample, the larger of what the decoders give for 8 and 10 bits;
  // mpv counts the frames' real size against the bound, so of 7680x4320 it keeps up to ten 8-bit
  // frames (50 MB each), or five of 10 bits.
  const int64_t frameBytes = int64_t(clip.width) * clip.height * 3;
  Queue queue;
  queue.frames = std::max({kMinFrames, static_cast<int>(std::ceil(kSeconds * fps - 1e-9)), 2 * decoderThreads + 2});
  queue.bytes = std::min(kMaxBytes, queue.frames * frameBytes);
  queue.seconds = (queue.frames + 1) / fps;
  return queue;
}

std::string DecodeAhead::mpvOptions(const Queue& queue) {
  if (queue.frames <= 0) return "";
  char text[160];
  std::snprintf(text, sizeof text, ",vd-queue-enable=yes,vd-queue-max-samples=%d,vd-queue-max-bytes=%lld,vd-queue-max-secs=%.6f",
                queue.frames, static_cast<long long>(queue.bytes), queue.seconds);
  return text;
}

}  // namespace mw
