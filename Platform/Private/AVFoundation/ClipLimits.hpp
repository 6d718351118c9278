// What a clip may ask of the player beyond what its bytes declare: how many streams it holds, and
// how large a picture its decoder would make. Both are far beyond any real clip, and each costs a
// player in proportion: a thousand tracks cost mpv's looping timeline a moment per pass and per
// track (the host never showed a frame of one, nor ended in time), and a picture of 16000x16000
// costs a gigabyte per frame whatever size the container says. Any thread; no shared state.
#pragma once
#include <string>

struct AVFormatContext;

namespace mw {

class ClipLimits {
 public:
  // A clip of more streams than this is refused. Real clips hold a few; a film with its dubs and
  // subtitles a few dozen.
  static constexpr unsigned kMaxStreams = 100;
  // The largest picture a clip may decode to, in pixels: DCI 8K (8192x4320) with its height
  // rounded up to whole coding blocks, so every 8K clip plays. The player's decoder is held to it
  // too (libavcodec's max_pixels), whatever the probe read.
  static constexpr long long kMaxPixels = 8192LL * 4352;

  // "" when the file holds no more streams than the bound; else the refusal.
  static std::string streamCountRefusal(const AVFormatContext* format);
  // The size of the stream's first picture as its own header gives it (the codec's parser reads
  // it without decoding where it can; else the first picture is decoded under the bound), not as
  // the container says. "" when it is within the bound; else the refusal. Leaves the read
  // position anywhere.
  static std::string pictureSizeRefusal(AVFormatContext* format, int index, double firstDecodeTime);
};

}  // namespace mw
