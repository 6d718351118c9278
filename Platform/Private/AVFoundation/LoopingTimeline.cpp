#include "AVFoundation/LoopingTimeline.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "AVFoundation/LoopingTimelinePlan.hpp"
#include "Foundation/FileDescriptorIO.hpp"

namespace mw {

namespace {

// A timeline lasts at least this long, so that its end, which stalls like loop-file does, comes at
// most once a day. Held as groups of passes (see groupsFor), a day of a 1 s clip or of a 0.1 s
// clip loads about as fast as the old cap of 20000 passes; shorter clips (three frames at 30 fps,
// or one frame with its sound) get a day of 0.1 s passes instead, since a day of one frame at
// 30 fps (2.6 million passes) already costs noticeably more to load. bench/README.md has the
// figures.
constexpr double kTimelineSeconds = 24 * 3600.0;
constexpr double kShortestDayPass = 0.1;
constexpr int kMinimumPasses = 1000;
constexpr int kMaximumPasses = static_cast<int>(kTimelineSeconds / kShortestDayPass);

// What mpv opens to read an open descriptor of ours.
std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// One entry of an EDL: the file with its byte length as prefix, so no character in the path needs
// escaping, cut to `length` seconds from `start`.
std::string entryOf(const std::string& path, double start, double length) {
  char tail[96];
  std::snprintf(tail, sizeof tail, ",start=%.6f,length=%.6f", start, length);
  return "%" + std::to_string(path.size()) + "%" + path + tail;
}

// An EDL of the entry repeated. Without no_chapters mpv makes a chapter per entry, and its load
// time grows with the square of their number.
std::string repeated(const std::string& head, const std::string& entry, int count, char separator) {
  std::string edl = head + "!no_chapters";
  edl.reserve(edl.size() + (entry.size() + 1) * static_cast<size_t>(std::max(0, count)));
  for (int i = 0; i < count; ++i) {
    edl += separator;
    edl += entry;
  }
  return edl;
}

// A file in memory that holds the text, for mpv to open through /proc/self/fd; -1 on failure.
int memoryFileOf(const std::string& text) {
  const int fd = ::memfd_create("timeline-group", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (!writeAllAndSync(fd, text)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

LoopingTimeline::Pass LoopingTimeline::passOf(const ClipProbeResult& clip) {
  // The pass starts a hair before the first frame, so that no rounding of the seam's time drops
  // that frame as lying before the pass.
  double lead = 0.001;
  // Without an index (MPEG-TS and -PS), the seek that starts each pass searches decode times and
  // lands on the next keyframe unless it aims earlier than one frame past the first packet's
  // decode time; the first frame is shown a B-frame delay after that.
  const double frame = clip.firstFrameDuration > 0 ? clip.firstFrameDuration : 0;
  if (clip.formatName == "mpegts" || clip.formatName == "mpeg")
    lead = std::max(lead, clip.firstFrameTime - clip.firstDecodeTime - frame + 0.002);
  Pass pass;
  pass.start = clip.firstFrameTime - lead;
  // Each pass lasts from its first frame to the end of its last one, so that each frame keeps its
  // own duration across the seam; a lead longer than a frame lengthens it by the difference, or the
  // last frame would fall past the cut.
  pass.length = clip.endTime - clip.firstFrameTime + std::max(0.0, lead - frame + 0.001);
  return pass;
}

int LoopingTimeline::passesFor(double clipSeconds) {
  if (!(clipSeconds > 0)) return kMinimumPasses;
  double passes = std::ceil(kTimelineSeconds / clipSeconds);
  return static_cast<int>(std::clamp(passes, double(kMinimumPasses), double(kMaximumPasses)));
}

LoopingTimeline::Groups LoopingTimeline::groupsFor(int passes) {
  if (passes < 4) return {passes, 1};
  // About the square root each, so that both timelines stay short. A divisor keeps the count of
  // passes exact; a count with none near its root gets whole groups, a few passes more.
  const int root = static_cast<int>(std::ceil(std::sqrt(double(passes))));
  for (int size = root; size * 4 >= root; --size)
    if (passes % size == 0) return {passes / size, size};
  return {(passes + root - 1) / root, root};
}

std::string LoopingTimeline::passesText(const std::string& clipPath, const Pass& pass, int passes) {
  return repeated("edl://", entryOf(clipPath, pass.start, pass.length), passes, ';');
}

std::string LoopingTimeline::groupText(const std::string& clipPath, const Pass& pass, int passesPerGroup) {
  return repeated("# mpv EDL v0\n", entryOf(clipPath, pass.start, pass.length), passesPerGroup, '\n');
}

std::string LoopingTimeline::groupsText(const std::string& groupPath, const Pass& pass, const Groups& layout) {
  // A group lasts its passes as mpv reads their lengths, to the microsecond.
  const double groupLength = layout.passesPerGroup * (std::round(pass.length * 1e6) / 1e6);
  return repeated("edl://", entryOf(groupPath, 0, groupLength), layout.groups, ';');
}

LoopingTimeline::~LoopingTimeline() { close(); }

std::string LoopingTimeline::open(const std::string& clipPath, const Pass& pass) {
  close();
  const Groups layout = groupsFor(std::max(1, LoopingTimelinePlan::current()->passesFor(pass.length)));
  if (layout.passesPerGroup > 1) groupFd_ = memoryFileOf(groupText(clipPath, pass, layout.passesPerGroup));
  if (groupFd_ < 0) return passesText(clipPath, pass, layout.groups * layout.passesPerGroup);
  return groupsText(descriptorPath(groupFd_), pass, layout);
}

int LoopingTimeline::release() {
  const int fd = groupFd_;
  groupFd_ = -1;
  return fd;
}

void LoopingTimeline::close() {
  if (groupFd_ >= 0) ::close(groupFd_);
  groupFd_ = -1;
}

}  // namespace mw
