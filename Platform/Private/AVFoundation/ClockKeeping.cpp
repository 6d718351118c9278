#include "AVFoundation/ClockKeeping.hpp"

#include <mpv/client.h>

#include <cstring>
#include <string>

namespace mw {

void ClockKeeping::framePresented(const FrameTracker::Presented& presented) {
  keepClock(presented.frame);
  skipFramesWhenStarved(presented.clipPosition);
}

// Main thread, for each frame presented. A clip the machine cannot decode or draw in time (mpv's
// output waits for each frame, so its clock slips) plays slower than real time; the clock policy
// says when late frames are dropped instead, and when the decoder skips frames (below).
void ClockKeeping::keepClock(const FrameTracker::Frame& frame) {
  clock_.framePresented(frame.epoch, frame.timelinePosition, mpv_get_time_us(handle_));
  if (clock_.dropsLateFrames() && !droppingLateFrames_) {
    droppingLateFrames_ = true;
    mpv_set_property_string(handle_, "framedrop", "vo");
  }
}

// Main thread, for each frame presented. Dropping at the output saves the drawing but not the
// decoding, and decoding alone was more than a starved machine gives (bench/README.md,
// "Starved machine"). So the decoder then skips the frames no other frame refers to, a good part
// of its work, until the policy tries it without again; mpv's own dropping in the
// decoder would do it, but it follows audio only. The decoder reads that when it is made, which is
// when the video track is chosen again; mpv then seeks exactly to the frame on screen. Done where
// a keyframe is on screen (a pass's start, or a frame the decoder says is intra-coded), that seek
// decodes from that keyframe; done anywhere else, it decoded up to 4 s of frames on the starved
// core and lost more than the skipping won.
void ClockKeeping::skipFramesWhenStarved(double clipPosition) {
  const bool passBegan = lastClipPosition_ && clipPosition < *lastClipPosition_;
  lastClipPosition_ = clipPosition;
  if (!clock_.changePending()) return;
  if (!passBegan && !showsIntraFrame()) return;
  char* track = mpv_get_property_string(handle_, "vid");
  if (!track) return;
  const std::string vid = track;
  mpv_free(track);
  const std::optional<bool> skip = clock_.keyframeShown(mpv_get_time_us(handle_));
  if (!skip) return;
  // Asked for without waiting, in this order: waited for, the three held the main thread on the
  // starved core (mpv tears its output down and makes it anew, and nothing was drawn meanwhile),
  // and the picture stood longer (bench/README.md). mpv copies each value.
  const char* values[] = {*skip ? "nonref" : "default", "no", vid.c_str()};
  mpv_set_property_async(handle_, 0, "vd-lavc-skipframe", MPV_FORMAT_STRING, &values[0]);
  mpv_set_property_async(handle_, 0, "vid", MPV_FORMAT_STRING, &values[1]);
  mpv_set_property_async(handle_, 0, "vid", MPV_FORMAT_STRING, &values[2]);
}

// The output's frame, which is the one drawn or the one after it: an intra-coded one is where the
// container's keyframes are in the clips here, and the exact seek then decodes a frame or two.
bool ClockKeeping::showsIntraFrame() {
  char* type = mpv_get_property_string(handle_, "video-frame-info/picture-type");
  const bool intra = type && std::strcmp(type, "I") == 0;
  mpv_free(type);
  return intra;
}

}  // namespace mw
