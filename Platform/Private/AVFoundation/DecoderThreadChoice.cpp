/*
 * Turns a clip's probed facts into a decoder thread count. A fixed count wins; otherwise a light
 * estimated load gives one thread, and heavier or unknown ones go by pixel rate and usable cores.
 * The fixed count is the only shared state, hence atomic.
 */
#include "AVFoundation/DecoderThreadChoice.hpp"

#include <atomic>

#include <algorithm>
#include <cmath>
#include <thread>

#include <sched.h>

namespace mw {

namespace {
constexpr double kPixelRate1080p30 = 1920.0 * 1080.0 * 30.0;
}

double DecoderThreadChoice::estimatedLoad(const ClipProbeResult& clip) {
  if (clip.width <= 0 || clip.height <= 0 || clip.frameRate <= 0 || clip.bitRate <= 0) return -1;
  const double pixelRate = double(clip.width) * double(clip.height) * clip.frameRate;
  const double bitsPerPixel = double(clip.bitRate) / pixelRate;
  const bool measured = clip.isH264 || clip.codecName == "hevc";
  // Sparse bits never lower the estimate: H.264 1080p60 at 0.32 bits a pixel gives 2 * 0.17 * 2 =
  // 0.68.
  return pixelRate / kPixelRate1080p30 * kLoadPer1080p30 * std::max(1.0, bitsPerPixel / kCameraBitsPerPixel) *
         (measured ? 1.0 : 2.0);
}

int DecoderThreadChoice::threadsFor(const ClipProbeResult& clip, int cores) {
  if (clip.width <= 0 || clip.height <= 0 || clip.frameRate <= 0) return 0;
  const double load = estimatedLoad(clip);
  // A negative load (bit rate unknown) falls through to the pixel rate.
  if (load >= 0 && load <= kOneThreadLoad) return 1;
  // Frame threads each hold one frame in flight. Four keep up with four times 1080p30 (2160p30
  // HEVC); a heavier clip gets one more per 1080p30 of pixel rate, as far as there are cores.
  const double pixelRate = double(clip.width) * double(clip.height) * clip.frameRate;
  // 3840x2160 at 60 gives 7.94, so 8 threads if cores allow; at 30, 3.97 becomes 4, returned as 0.
  const int perLoad = static_cast<int>(std::ceil(pixelRate / (1920.0 * 1088.0 * 30.0) - 1e-9));
  const int threads = std::min({perLoad, std::max(1, cores), 16});
  return threads > 4 ? threads : 0;
}

int DecoderThreadChoice::usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  // hardware_concurrency may return 0 when it cannot tell.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

namespace {
std::atomic<int> fixedThreads{0};
}  // namespace

void DecoderThreadChoice::fixCount(int threads) { fixedThreads = std::clamp(threads, 0, 16); }

int DecoderThreadChoice::fixedCount() { return fixedThreads.load(); }

int DecoderThreadChoice::countFor(const ClipProbeResult& clip) {
  // Read once, so a concurrent fixCount cannot change it between test and return.
  if (const int fixed = fixedCount(); fixed > 0) return fixed;
  return threadsFor(clip, usableCores());
}

}  // namespace mw
