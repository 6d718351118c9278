// Refuses a clip file that declares more than its bytes can hold, before a demuxer sees it. Any
// thread; no shared state. Demuxers size their tables from counts written in the file: a sample
// table of sixty million entries in a file of twenty kilobytes, an array of a quarter billion key
// frames, a file whose bytes are mostly holes that read as zeros. Each costs the demuxer memory in
// proportion to what is declared, not to what is there, in the probe and again in the player that
// opens the same file after it. What is checked, on the open descriptor:
// - the file's allocated blocks against its size: holes read as zeros without costing the writer a
//   byte, so a file that is mostly holes is refused;
// - MP4 and QuickTime boxes: every table's count fits the box that holds it, every sample (with
//   the repeats its edit list asks for) takes at least a few bytes of the file, and a compressed
//   movie header (which would unpack into tables that cannot be checked here) is refused;
// - FLV: no key frame array, wherever the demuxer could meet one, declares more entries than the
//   rest of the file holds;
// - Matroska and WebM: the cue points and attachments, which the readers load whole, stay within
//   a bound (MatroskaBudget); AVI: the index declares no more chunks than the file holds (AviBudget).
// Other containers size what they keep from bytes they actually read.
#pragma once
#include <string>

struct stat;

namespace mw {

class ClipBudget {
 public:
  // Empty when the file holds what it declares; otherwise the reason it was refused.
  static std::string refusal(int fd, const struct stat& st);
};

}  // namespace mw
