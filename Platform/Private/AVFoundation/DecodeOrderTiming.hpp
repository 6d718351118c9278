// When the first frame of a stream timed by its decode order is shown. AVI packets carry decode
// times only, one frame interval apart (an empty chunk, as a packed-B-frame encoder writes at the
// start, takes a slot without a packet), and mpv times the frames of libavformat's AVI reader by
// the decode time of the packet at which the decoder gives each frame out, less the decoder's
// delay (its count of B-frames held back) at the frame rate. With packed B-frames (Xvid, DivX)
// the first frame is not shown at the first packet's time: at 0.08 s for Xvid with two B-frames
// at 25 fps, where libavcodec's best effort says 0.12 s and the packets 0.
//
// Any thread; works on a libavformat context the caller owns, from the stream's first packet (its
// decode time, in seconds, is firstDecodeTime), decoding until the first frame comes out, and
// leaves its read position anywhere.
#pragma once

struct AVFormatContext;

namespace mw {

// The first frame's presentation time, in seconds of the stream's timestamps, as mpv gives it
// for a stream read by decode times; NaN when no frame came out of the first packets.
double firstFrameTimeByDecodeOrder(AVFormatContext* format, int videoIndex, double firstDecodeTime, double frameRate);

}  // namespace mw
