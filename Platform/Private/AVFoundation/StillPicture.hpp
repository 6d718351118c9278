// Whether every frame of a clip's video stream is the same picture: a still encoded as a video
// (wallpaper apps make these), which the player can show once and keep instead of drawing the same
// picture at every frame. Any thread; works on a libavformat context the caller owns, from the
// stream's first packet (its decode time, in seconds, is firstDecodeTime), and leaves its read
// position anywhere.
//
// Only a clip whose frames are cheap to look at is examined: after its first keyframe, every
// packet is either tiny (a frame that repeats its reference, as encoders write a picture that does
// not move) or byte for byte the first one (an intra-only codec). Those frames are then decoded and
// compared with the first, since a tiny packet may still change a few pixels (a blinking dot).
#pragma once

struct AVFormatContext;

namespace mw {

bool showsOnePicture(AVFormatContext* format, int videoIndex, double firstDecodeTime);

}  // namespace mw
