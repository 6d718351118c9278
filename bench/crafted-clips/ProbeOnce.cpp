// Probes each clip named on the command line in a process of its own, as the player would before
// loading it, and prints one line per clip: whether it would play, the time the probe took, the
// peak resident memory of that process (VmHWM) and its peak address space (VmPeak), each against the
// same process before the probe.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "AVFoundation/ClipProbe.hpp"

namespace {

long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string word;
  while (in >> word)
    if (word == key) {
      long kb = 0;
      in >> kb;
      return kb;
    }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::fflush(stdout);
    pid_t child = ::fork();
    if (child == 0) {
      const long before = statusKb("VmHWM:"), addressesBefore = statusKb("VmPeak:");
      auto start = std::chrono::steady_clock::now();
      auto result = mw::ClipProbe::probe(argv[i]);
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      std::printf("clip=%s playable=%d probe_ms=%.2f peak_kb=%ld peak_growth_kb=%ld address_space_growth_kb=%ld error=%s\n",
                  argv[i], result.playable ? 1 : 0, ms, statusKb("VmHWM:"), statusKb("VmHWM:") - before,
                  statusKb("VmPeak:") - addressesBefore, result.error.c_str());
      std::fflush(stdout);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) std::printf("clip=%s crashed=%d\n", argv[i], WIFSIGNALED(status) ? WTERMSIG(status) : -1);
  }
  return 0;
}
