// Checks that a path names a plain local media file with a video stream, and reads the video
// stream's duration from the container header with libavformat. Any thread; no shared state.
// Only a regular file is ever opened (never a FIFO, device, socket or folder, so the check cannot
// block), and only plain containers are accepted: playlists, stream manifests and other formats
// that refer to further media are rejected before anything could follow them.
#pragma once
#include <string>

namespace mw {

struct ClipProbeResult {
  bool playable = false;
  std::string error;           // readable reason when not playable
  double videoDuration = 0;    // seconds, > 0 when playable
  double frameRate = 0;        // frames per second, 0 when the container does not say
  int width = 0, height = 0;   // of the video stream, 0 when unknown
  long long bitRate = 0;       // of the video stream (else the whole file), bits per second; 0 unknown
  bool isH264 = false;
  // When playable: a descriptor of the very file that was checked, for the caller to open it
  // through (/proc/self/fd/N) instead of by path, so a file swapped in after the check is never
  // played. The caller owns it and closes it; -1 otherwise.
  int fd = -1;
};

class ClipProbe {
 public:
  static ClipProbeResult probe(const std::string& path);
};

}  // namespace mw
