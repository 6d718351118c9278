#include "AVFoundation/LoadCheck.hpp"

#include <mpv/client.h>

#include <cstdint>
#include <string>

namespace mw {

namespace {

const mpv_node* field(const mpv_node& map, const char* key) {
  if (map.format != MPV_FORMAT_NODE_MAP) return nullptr;
  for (int k = 0; k < map.u.list->num; ++k)
    if (std::string(map.u.list->keys[k]) == key) return &map.u.list->values[k];
  return nullptr;
}

std::string text(const mpv_node* node) { return node && node->format == MPV_FORMAT_STRING ? node->u.string : ""; }
int64_t number(const mpv_node* node) { return node && node->format == MPV_FORMAT_INT64 ? node->u.int64 : 0; }

}  // namespace

std::string LoadCheck::readerName(const std::string& format) {
  return format.rfind("matroska", 0) == 0 ? "mkv" : format;
}

LoadCheck::LoadCheck(const ClipProbeResult& probe, bool timeline, bool grouped)
    : reader_(std::string(grouped ? "edl/edl/" : timeline ? "edl/" : "") + readerName(probe.formatName)),
      codec_(probe.codecName),
      width_(probe.width),
      height_(probe.height),
      track_(probe.videoTrack) {}

std::string LoadCheck::whatWasRead(mpv_handle* handle) const {
  // mpv names each reader it went through, outermost first: "edl/mpegts" for the looping timeline
  // of a transport stream. Anything more (a timeline or playlist inside the file) or anything
  // else is not the clip that was checked.
  char* format = mpv_get_property_string(handle, "file-format");
  std::string read = format ? format : "";
  mpv_free(format);
  if (read != reader_) return "the file refers to other media";
  mpv_node tracks{};
  if (mpv_get_property(handle, "track-list", MPV_FORMAT_NODE, &tracks) < 0) return "no video track";
  std::string problem = "no video track";
  if (tracks.format == MPV_FORMAT_NODE_ARRAY) {
    for (int i = 0; i < tracks.u.list->num; ++i) {
      const mpv_node& track = tracks.u.list->values[i];
      // The track pinned at the load, which mpv must have taken.
      if (text(field(track, "type")) != "video" || number(field(track, "id")) != track_) continue;
      const mpv_node* selected = field(track, "selected");
      if (!selected || selected->format != MPV_FORMAT_FLAG || !selected->u.flag) {
        problem = "the file is not the clip that was checked";
        break;
      }
      int64_t w = number(field(track, "demux-w")), h = number(field(track, "demux-h"));
      if (text(field(track, "codec")) != codec_ || (w && width_ && w != width_) || (h && height_ && h != height_))
        problem = "the file is not the clip that was checked";
      else
        problem.clear();
      break;
    }
  }
  mpv_free_node_contents(&tracks);
  return problem;
}

}  // namespace mw
