// Refuses a Matroska or WebM file whose index or attachments would cost its readers far more than
// any real clip's. Any thread; no shared state. Both readers (libavformat's in the probe, mpv's own
// in the player) read every cue point and every attached file whole while they open the file, at
// several times their size in memory (bench/README.md has the figures). Cues and attachments are
// found where the readers find them, at the top level of the segment and where its seek heads
// point.
#pragma once
#include <sys/types.h>

#include <string>

namespace mw {

class MatroskaBudget {
 public:
  // An index of cue points a day long, with one per second on several tracks, takes a few
  // hundred kilobytes.
  static constexpr long long kMaxCueBytes = 4LL << 20;
  // The saver never shows what is attached (fonts for subtitles, cover pictures), but the readers
  // load it; real fonts for a film's subtitles stay well under this.
  static constexpr long long kMaxAttachmentBytes = 8LL << 20;

  // Empty when the file (which begins with an EBML header) is within both bounds, else the refusal.
  static std::string refusal(int fd, off_t size);
};

}  // namespace mw
