// What mpv must have read once a checked clip is loaded: the reader the probe read it with (under
// the looping timeline's EDL readers when it plays as one), and the one video track the probe
// checked, of the same codec and size. A file that names other media (a timeline or playlist in
// it, a redirect) or that changed between the check and the load is then caught before it shows.
// A value; its core's event thread makes and uses it.
#pragma once
#include <string>

#include "AVFoundation/ClipProbe.hpp"

struct mpv_handle;

namespace mw {

class LoadCheck {
 public:
  // mpv's name for the reader of a container: its own for Matroska, libavformat's for the rest.
  static std::string readerName(const std::string& format);

  LoadCheck() = default;
  // The clip as the probe read it; played as a looping timeline (timeline), whose passes sit in a
  // group file (grouped).
  LoadCheck(const ClipProbeResult& probe, bool timeline, bool grouped);

  // After the load: "" when mpv read the checked clip as the probe did, else what it read instead.
  std::string whatWasRead(mpv_handle* handle) const;

 private:
  std::string reader_;  // mpv's file-format
  std::string codec_;
  int width_ = 0, height_ = 0;
  int track_ = 0;  // mpv's number of the video track (vid)
};

}  // namespace mw
