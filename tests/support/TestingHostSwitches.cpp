// Linked into saverhost-testing, the host as it ships plus the switches that suites and benchmarks
// turn in a host process of their own, from its environment, before main runs:
//   MIRAWALL_TIMELINE_PASSES=N  looping timelines hold N passes of their clip, not a day's.
//   MIRAWALL_DECODER_THREADS=N  clips decode on N threads, whatever their load.
// The host that ships reads none of these.
#include <cstdlib>

#include "Testing/PlatformTesting.hpp"

namespace {

const bool switchesTurned = [] {
  if (const char* passes = std::getenv("MIRAWALL_TIMELINE_PASSES")) {
    const int n = std::atoi(passes);
    if (n > 0) mw::PlatformTesting::forceTimelinePasses(n);
  }
  if (const char* threads = std::getenv("MIRAWALL_DECODER_THREADS")) {
    const int n = std::atoi(threads);
    if (n > 0) mw::PlatformTesting::forceDecoderThreads(n);
  }
  return true;
}();

}  // namespace
