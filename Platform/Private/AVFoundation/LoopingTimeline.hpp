// The looping timeline a looping clip plays as. Workaround(mpv 0.35): loop-file stalls at every
// wrap (the last frame stays 61 to 160 ms), so the clip is played as an EDL timeline of the same
// file repeated for a day, which crosses each seam without the stall. Each pass is cut to the
// video stream's frames, since an audio track that outlasts the video would otherwise freeze the
// picture at each seam. Passes go in groups where there are enough of them: a group of passes is a
// timeline of its own, kept in a file in memory, and the looping timeline plays that group over
// and over. mpv opens the group once for all its uses, so its load follows the two short lists,
// not their product, and a day of passes opens about as fast as a single pass (bench/README.md
// has the figures); a day of a 0.1 s clip is 960 groups of 900. Groups of one pass are the passes
// themselves, with no file.
// The static functions are pure and any thread may call them; an instance (the group file it
// keeps) belongs to its core's event thread.
#pragma once
#include <string>

#include "AVFoundation/ClipProbe.hpp"
#include "Foundation/PlatformExport.hpp"

namespace mw {

class MW_PLATFORM_EXPORT LoopingTimeline {
 public:
  // One pass, in the file's own timestamps: mpv plays the file from `start` for `length` seconds,
  // shows the first frame (first frame time - start) into the pass, and cuts what lies past the
  // end.
  struct Pass {
    double start = 0;
    double length = 0;
  };
  struct Groups {
    int groups = 1;
    int passesPerGroup = 1;
  };

  // The pass of the clip the probe measured.
  static Pass passOf(const ClipProbeResult& clip);
  // How many passes of a clip of this length one looping timeline holds: enough for a day, at
  // least 1000, at most a day of 0.1 s passes (864000), so every clip of 0.1 s or longer plays a
  // day before the timeline's end. The process's LoopingTimelinePlan decides; this is its default.
  static int passesFor(double clipSeconds);
  // How the timeline holds those passes: about the square root of them in each group.
  static Groups groupsFor(int passes);

  // The EDL texts: the passes straight in one timeline ("edl://..."); a group of passes, the
  // contents of the group's file; the timeline that plays the group at groupPath over and over.
  // Every path goes in with its byte length, so no character in it needs escaping.
  static std::string passesText(const std::string& clipPath, const Pass& pass, int passes);
  static std::string groupText(const std::string& clipPath, const Pass& pass, int passesPerGroup);
  static std::string groupsText(const std::string& groupPath, const Pass& pass, const Groups& layout);

  LoopingTimeline() = default;
  ~LoopingTimeline();
  LoopingTimeline(const LoopingTimeline&) = delete;
  LoopingTimeline& operator=(const LoopingTimeline&) = delete;

  // The timeline of passes of the clip at clipPath, as many as the process's plan gives, for
  // mpv's loadfile; the group file it names (if any) is kept until the next open or reset. Closes
  // the group file of the timeline before.
  std::string open(const std::string& clipPath, const Pass& pass);
  // Whether the timeline opened last plays a group file (mpv then names two EDL readers).
  bool grouped() const { return groupFd_ >= 0; }
  // Hands the group file over to whoever closes it after mpv is done with it (-1: none).
  int release();
  // Closes the group file, once mpv plays something else.
  void close();

 private:
  int groupFd_ = -1;
};

}  // namespace mw
