// The options of one mpv core: the private, fixed configuration it is made with, the owner's
// settings as the options that carry them, and the options of each load beside those. Pure
// functions of their arguments on the handle they are given: the core's maker sets the
// configuration before mpv_initialize, the main thread applies changed settings, and the event
// thread asks for a load's options.
#pragma once
#include <string>

#include "AVFoundation/ClipProbe.hpp"
#include "AVFoundation/MpvCoreSettings.hpp"

struct mpv_handle;

namespace mw {

class MpvCoreOptions {
 public:
  // Every option of a core about to be initialised; hwdec is the hardware decoding it starts with.
  static void configure(mpv_handle* handle, const MpvCoreSettings& settings, const std::string& hwdec);
  // mpv gets each setting that differs between had and wanted.
  static void applyChanges(mpv_handle* handle, const MpvCoreSettings& had, const MpvCoreSettings& wanted);
  // loadfile's options for the checked clip: played as a looping timeline (timeline), or once with
  // its last frame kept on screen (still).
  static std::string perFile(const ClipProbeResult& probe, bool timeline, bool still);
};

}  // namespace mw
