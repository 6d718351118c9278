#include "AVFoundation/MatroskaBudget.hpp"

#include "Foundation/FileDescriptorIO.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <set>
#include <vector>

namespace mw {

namespace {

constexpr uint32_t kSegment = 0x18538067, kSeekHead = 0x114D9B74, kSeek = 0x4DBB, kSeekId = 0x53AB,
                   kSeekPosition = 0x53AC, kCues = 0x1C53BB6B, kAttachments = 0x1941A469;
constexpr uint64_t kUnknownSize = UINT64_MAX;
// As many top-level elements as a clip of a frame per cluster has over hours; the seek heads name
// the rest.
constexpr int kMaxTopLevel = 1 << 20;
constexpr int kMaxSeekHeads = 16;

struct Element {
  uint32_t id = 0;
  uint64_t size = 0;  // kUnknownSize when the file does not say
  off_t payload = 0;
};

class EbmlReader {
 public:
  EbmlReader(int fd, off_t size) : fd_(fd), size_(size) {}
  off_t size() const { return size_; }

  bool read(off_t at, unsigned char* out, size_t n) const {
    if (at < 0 || at > size_ || static_cast<off_t>(n) > size_ - at) return false;
    return readExactlyAt(fd_, at, out, n);
  }

  // The element that starts at `at`; false when none can be read there.
  bool element(off_t at, Element& e) const {
    unsigned char b[12] = {};
    const size_t n = static_cast<size_t>(std::min<off_t>(sizeof b, size_ - at));
    if (at < 0 || n < 2 || !read(at, b, n)) return false;
    const int idLength = lengthOf(b[0], 4);
    if (idLength == 0 || static_cast<size_t>(idLength) >= n) return false;
    e.id = 0;
    for (int i = 0; i < idLength; ++i) e.id = e.id << 8 | b[i];
    const int sizeLength = lengthOf(b[idLength], 8);
    if (sizeLength == 0 || static_cast<size_t>(idLength + sizeLength) > n) return false;
    uint64_t value = b[idLength] & (0xFFu >> sizeLength);
    bool allOnes = value == (0xFFu >> sizeLength);
    for (int i = 1; i < sizeLength; ++i) {
      value = value << 8 | b[idLength + i];
      allOnes = allOnes && b[idLength + i] == 0xFF;
    }
    e.size = allOnes ? kUnknownSize : value;
    e.payload = at + idLength + sizeLength;
    return true;
  }

  // Where the element ends, cut to the file's end as the readers cut it.
  off_t end(const Element& e) const {
    if (e.size == kUnknownSize || e.size > static_cast<uint64_t>(size_ - e.payload)) return size_;
    return e.payload + static_cast<off_t>(e.size);
  }

 private:
  // The length of a variable-length number from its first byte; 0 when it is longer than `most`.
  static int lengthOf(unsigned char first, int most) {
    for (int length = 1; length <= most; ++length)
      if (first & (0x80 >> (length - 1))) return length;
    return 0;
  }

  int fd_;
  off_t size_;
};

class SegmentWalk {
 public:
  explicit SegmentWalk(const EbmlReader& r) : r_(r) {}

  std::string run() {
    Element header;
    if (!r_.element(0, header) || header.size == kUnknownSize) return "";
    Element segment;
    if (!r_.element(r_.end(header), segment) || segment.id != kSegment) return "";
    start_ = segment.payload;
    const off_t end = r_.end(segment);
    off_t at = start_;
    for (int n = 0; n < kMaxTopLevel && at < end; ++n) {
      Element e;
      if (!r_.element(at, e)) break;
      if (!count(at, e)) return refusal_;
      // A cluster of unknown size ends where the next top-level element begins, which only its
      // contents tell: the seek heads name what lies beyond.
      if (e.size == kUnknownSize) break;
      at = r_.end(e);
    }
    for (size_t i = 0; i < pointed_.size(); ++i) {
      Element e;
      const off_t place = pointed_[i];
      if (r_.element(place, e) && !count(place, e)) return refusal_;
    }
    return "";
  }

 private:
  // Adds an element met at `at` once; false with the refusal when a bound is passed.
  bool count(off_t at, const Element& e) {
    if (e.id != kCues && e.id != kAttachments && e.id != kSeekHead) return true;
    if (!seen_.insert(at).second) return true;
    const long long bytes = r_.end(e) - e.payload;
    if (e.id == kCues) {
      cueBytes_ += bytes;
      if (cueBytes_ > MatroskaBudget::kMaxCueBytes) return refuse("the file's index is too large");
    } else if (e.id == kAttachments) {
      attachmentBytes_ += bytes;
      if (attachmentBytes_ > MatroskaBudget::kMaxAttachmentBytes) return refuse("the file's attachments are too large");
    } else if (++seekHeads_ <= kMaxSeekHeads) {
      seekHead(e);
    }
    return true;
  }

  bool refuse(const char* why) {
    refusal_ = why;
    return false;
  }

  // Each entry names an element by its ID and its place from the start of the segment.
  void seekHead(const Element& head) {
    const off_t end = std::min<off_t>(r_.end(head), head.payload + (1 << 20));
    for (off_t at = head.payload; at < end;) {
      Element seek;
      if (!r_.element(at, seek) || seek.size == kUnknownSize) return;
      if (seek.id == kSeek) {
        uint32_t id = 0;
        uint64_t position = 0;
        bool hasPosition = false;
        for (off_t field = seek.payload; field < r_.end(seek);) {
          Element f;
          if (!r_.element(field, f) || f.size == kUnknownSize || f.size > 8) break;
          unsigned char value[8] = {};
          if (!r_.read(f.payload, value, static_cast<size_t>(f.size))) break;
          uint64_t number = 0;
          for (uint64_t i = 0; i < f.size; ++i) number = number << 8 | value[i];
          if (f.id == kSeekId) id = static_cast<uint32_t>(number);
          if (f.id == kSeekPosition) {
            position = number;
            hasPosition = true;
          }
          field = r_.end(f);
        }
        if (hasPosition && (id == kCues || id == kAttachments || id == kSeekHead) &&
            position < static_cast<uint64_t>(r_.size() - start_) && pointed_.size() < kMaxSeekHeads * 64)
          pointed_.push_back(start_ + static_cast<off_t>(position));
      }
      at = r_.end(seek);
    }
  }

  const EbmlReader& r_;
  off_t start_ = 0;
  long long cueBytes_ = 0, attachmentBytes_ = 0;
  int seekHeads_ = 0;
  std::set<off_t> seen_;
  std::vector<off_t> pointed_;
  std::string refusal_;
};

}  // namespace

std::string MatroskaBudget::refusal(int fd, off_t size) {
  EbmlReader reader(fd, size);
  return SegmentWalk(reader).run();
}

}  // namespace mw
