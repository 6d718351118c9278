// Checks that a path names a plain local media file with a video stream, and reads where the
// video stream's frames start and end with libavformat (from its first packets and those of its
// last second, not from the header alone) and what its picture needs for display (from the
// container header, and the first picture's header with libavcodec's parser). Any thread; no
// shared state.
// A file must begin as the container found in it: one that is also something else to a reader
// that picks by the first bytes (a timeline or playlist text with a clip after it) is refused.
// Only a regular file is ever opened (never a FIFO, device, socket or folder, so the check cannot
// block), and only plain containers are accepted: playlists, stream manifests and other formats
// that refer to further media are rejected before anything could follow them.
#pragma once
#include <functional>
#include <string>

#include "Foundation/PlatformExport.hpp"

struct AVFormatContext;

namespace mw {

struct ClipProbeResult {
  bool playable = false;
  std::string error;           // readable reason when not playable
  // The video stream's span as its packets give it, in the file's own timestamps (which need not
  // start at 0): the first frame's presentation time, the first packet's decode time, and the end
  // of the last frame. videoDuration is the span's length, > 0 when playable.
  double firstFrameTime = 0;
  double firstDecodeTime = 0;
  double firstFrameDuration = 0;  // 0 when unknown
  double endTime = 0;
  double videoDuration = 0;
  int frameCount = 0;          // when the probe read every packet (short clips), else 0
  bool onePicture = false;     // every frame is the same picture (one frame, or a still as a video)
  std::string formatName;      // libavformat's name of the container read, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
  // The one video stream the saver plays, of all the file holds: libavformat's index of it, and
  // its number among the file's video tracks (from 1), which is mpv's track number (vid) for it.
  int videoStream = -1;
  int videoTrack = 0;
  std::string codecName;       // of the video stream, e.g. "h264"
  double frameRate = 0;        // frames per second, 0 when the container does not say
  int width = 0, height = 0;   // of the video stream, 0 when unknown
  long long bitRate = 0;       // of the video stream (else the whole file), bits per second; 0 unknown
  bool isH264 = false;
  // Clockwise degrees (0 to 359) by which the picture is to be turned for display, from the
  // stream's display matrix: portrait phone clips are stored landscape and turned by 90 or 270.
  int rotation = 0;
  // The picture carries an alpha channel: its pixel format has one, or the QuickTime header gives
  // it a depth of 32 (ProRes 4444 with alpha and the like).
  bool hasAlpha = false;
  // The picture's colours as the container (else the stream's header) names them, in libavutil's
  // names ("" when unnamed); hdr when its transfer is PQ or HLG.
  std::string colorTransfer, colorPrimaries, colorMatrix;
  bool fullRange = false;
  bool hdr = false;
  // The stream is interlaced: as the container says, else as the first picture's own header says.
  bool interlaced = false;
  // When playable: a descriptor of the very file that was checked, for the caller to open it
  // through (/proc/self/fd/N) instead of by path, so a file swapped in after the check is never
  // played. The caller owns it and closes it; -1 otherwise.
  int fd = -1;
};

class MW_PLATFORM_EXPORT ClipProbe {
 public:
  // A further look at a playable clip's frames, on the reader that checked it, before it closes
  // (the player decodes its first picture there); its read position may be left anywhere.
  using FurtherLook = std::function<void(AVFormatContext* format, const ClipProbeResult& clip)>;
  static ClipProbeResult probe(const std::string& path, const FurtherLook& look = {});
};

}  // namespace mw
