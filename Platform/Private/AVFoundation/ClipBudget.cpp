#include "AVFoundation/ClipBudget.hpp"

#include "AVFoundation/AviBudget.hpp"
#include "AVFoundation/MatroskaBudget.hpp"
#include "Foundation/FileDescriptorIO.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace mw {

namespace {

constexpr const char* kTooMuch = "the file declares more data than it holds";

// Holes a real file may show: a filesystem that compresses stores a little less than the size.
// Beyond this the file reads as data that was never written.
off_t allowedHoles(off_t size) { return std::max<off_t>(1 << 20, size / 16); }

// Every sample of a track sits in the file, in a few bytes at least (a length prefix and some
// data). The demuxer keeps about fifty bytes of index, sizes and times per sample, so this also
// bounds what a small file can make it keep. Uncompressed sound stored as one-tick samples of a
// fixed size is indexed by the chunk instead, a piece for every 1024 samples of a chunk.
constexpr uint64_t kMinBytesPerSample = 4;
constexpr uint64_t kSoundSamplesPerPiece = 1024;

// As many boxes as a legitimate file of any size has many times over; a file made of nothing but
// empty boxes would otherwise take minutes to walk.
constexpr uint64_t kMaxBoxes = 1 << 20;
constexpr int kMaxDepth = 16;

class Reader {
 public:
  Reader(int fd, off_t size) : fd_(fd), size_(size) {}
  off_t size() const { return size_; }
  // Reads exactly n bytes at `at`; false when the file is shorter.
  bool read(off_t at, void* buffer, size_t n) const {
    if (at < 0 || at > size_ || static_cast<off_t>(n) > size_ - at) return false;
    return readExactlyAt(fd_, at, buffer, n);
  }

 private:
  int fd_;
  off_t size_;
};

uint32_t be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint64_t be64(const unsigned char* p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }
uint32_t be24(const unsigned char* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]); }

constexpr uint32_t tag(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
         uint32_t(uint8_t(t[3]));
}

// --- MP4 and QuickTime

// Walks the boxes the way the demuxer reads them: a child that claims more than its parent holds
// is cut to the parent's end, a size of 0 runs to the parent's end, and a size under 8 ends the
// level.
class BoxWalk {
 public:
  explicit BoxWalk(const Reader& reader) : r_(reader) {}

  std::string run() {
    walk(0, r_.size(), 0);
    if (!refusal_.empty()) return refusal_;
    if (sampleBytes_ > static_cast<uint64_t>(r_.size())) return kTooMuch;
    return "";
  }

 private:
  struct Track {
    uint64_t samples = 0;
    uint32_t sampleSize = 0;  // when every sample has the same size
    bool sound = false;
    uint32_t timeEntries = 0, firstDuration = 0;
    uint64_t chunks = 0;
    std::vector<std::pair<uint32_t, uint32_t>> chunkRuns;  // first chunk, samples per chunk
    uint64_t edits = 0;

    // The index entries the demuxer makes for the track, before its edits repeat them.
    uint64_t indexEntries() const {
      if (!(sound && sampleSize > 0 && timeEntries == 1 && firstDuration == 1)) return samples;
      uint64_t pieces = 0;
      for (size_t i = 0; i < chunkRuns.size(); ++i) {
        const uint64_t first = std::max<uint32_t>(1, chunkRuns[i].first);
        const uint64_t next = i + 1 < chunkRuns.size() ? chunkRuns[i + 1].first : chunks + 1;
        if (next <= first) continue;
        const uint64_t perChunk = (uint64_t(chunkRuns[i].second) + kSoundSamplesPerPiece - 1) / kSoundSamplesPerPiece;
        pieces += (next - first) * perChunk;
      }
      return pieces;
    }
  };

  void refuse(const char* why = kTooMuch) {
    if (refusal_.empty()) refusal_ = why;
  }

  // The fixed fields of a box: `n` bytes at the start of its payload.
  bool head(off_t payload, off_t end, unsigned char* out, size_t n) {
    if (end - payload < static_cast<off_t>(n)) return false;
    return r_.read(payload, out, n);
  }

  // The fixed fields of a table box, which must fit it: the demuxer reads a table's count from
  // where it should be, past the cut of a box too short for it, and sizes the table from that.
  bool tableHead(off_t payload, off_t end, unsigned char* out, size_t n) {
    if (end - payload < static_cast<off_t>(n)) {
      refuse();
      return false;
    }
    return r_.read(payload, out, n);
  }

  // A count of entries of `entryBytes` each after `fixed` bytes of header must fit the box.
  void checkTable(off_t payload, off_t end, size_t fixed, uint64_t count, uint64_t entryBytes) {
    const uint64_t room = static_cast<uint64_t>(end - payload) - fixed;
    if (entryBytes && count > room / entryBytes) refuse();
  }

  void walk(off_t begin, off_t end, int depth) {
    if (depth > kMaxDepth) return;
    off_t at = begin;
    while (refusal_.empty() && end - at >= 8) {
      if (++boxes_ > kMaxBoxes) return refuse("the file holds too many boxes");
      unsigned char h[16];
      if (!r_.read(at, h, 8)) return;
      uint64_t size = be32(h);
      const uint32_t type = be32(h + 4);
      off_t header = 8;
      if (size == 1) {
        if (end - at < 16 || !r_.read(at + 8, h + 8, 8)) return;
        size = be64(h + 8);
        header = 16;
      } else if (size == 0) {
        size = static_cast<uint64_t>(end - at);
      }
      if (size < static_cast<uint64_t>(header)) return;
      const off_t boxEnd = size > static_cast<uint64_t>(end - at) ? end : at + static_cast<off_t>(size);
      leaf(type, at + header, boxEnd, depth);
      at = boxEnd;
    }
  }

  void leaf(uint32_t type, off_t payload, off_t end, int depth) {
    switch (type) {
      case tag("moov"): case tag("mdia"): case tag("minf"): case tag("stbl"): case tag("edts"):
      case tag("dinf"): case tag("udta"): case tag("mvex"): case tag("moof"): case tag("traf"):
      case tag("mfra"):
        return walk(payload, end, depth + 1);
      case tag("trak"): return trackBox(payload, end, depth);
      case tag("meta"): return metaBox(payload, end, depth);
      case tag("cmov"):
        // A zlib-compressed movie header unpacks into tables a thousand times its size.
        return refuse("the file's header is compressed");
      case tag("stsz"): return sampleSizes(payload, end);
      case tag("stz2"): return compactSampleSizes(payload, end);
      case tag("hdlr"): return handler(payload, end);
      case tag("stts"): return timeToSample(payload, end);
      case tag("stsc"): return sampleToChunk(payload, end);
      case tag("stco"): return chunkOffsets(payload, end, 4);
      case tag("co64"): return chunkOffsets(payload, end, 8);
      case tag("ctts"): return countedTable(payload, end, 8);
      case tag("stss"): case tag("stps"): return countedTable(payload, end, 4);
      // Each entry is a box of at least 8 bytes; the demuxer clears a slot for every one declared.
      case tag("dref"): case tag("keys"): return countedTable(payload, end, 8);
      case tag("elst"): return editList(payload, end);
      case tag("sbgp"): return sampleGroups(payload, end);
      case tag("trun"): return trackRun(payload, end);
      case tag("tfra"): return fragmentRandomAccess(payload, end);
      default: return;
    }
  }

  void trackBox(off_t payload, off_t end, int depth) {
    Track outer = track_;
    track_ = Track{};
    walk(payload, end, depth + 1);
    const uint64_t repeats = std::max<uint64_t>(1, track_.edits);
    const uint64_t entries = track_.indexEntries();
    const uint64_t perEntry = repeats * kMinBytesPerSample;
    add(entries > UINT64_MAX / perEntry ? UINT64_MAX : entries * perEntry);
    track_ = outer;
  }

  // A full box in MP4, a plain one in QuickTime: the demuxer looks for its handler box four bytes
  // at a time, and reads the children from there.
  void metaBox(off_t payload, off_t end, int depth) {
    unsigned char w[8];
    for (off_t p = payload; end - p >= 8 && p - payload <= 4096; p += 4) {
      if (!r_.read(p, w, 8)) return;
      if (be32(w + 4) == tag("hdlr")) return walk(p, end, depth + 1);
    }
  }

  void sampleSizes(off_t payload, off_t end) {
    unsigned char f[12];
    if (!tableHead(payload, end, f, 12)) return;
    const uint32_t sampleSize = be32(f + 4), count = be32(f + 8);
    if (sampleSize == 0) checkTable(payload, end, 12, count, 4);
    track_.samples += count;
    track_.sampleSize = sampleSize;
  }

  void compactSampleSizes(off_t payload, off_t end) {
    unsigned char f[12];
    if (!tableHead(payload, end, f, 12)) return;
    const uint32_t count = be32(f + 8);
    const unsigned bits = f[7];
    if (bits != 4 && bits != 8 && bits != 16) return;  // the demuxer refuses other widths
    if (static_cast<uint64_t>(count) * bits > static_cast<uint64_t>(end - payload - 12) * 8) refuse();
    track_.samples += count;
  }

  // QuickTime has a second handler box in minf, for the data reference: it names no media.
  void handler(off_t payload, off_t end) {
    unsigned char f[12];
    if (head(payload, end, f, 12) && be32(f + 8) == tag("soun")) track_.sound = true;
  }

  void timeToSample(off_t payload, off_t end) {
    unsigned char f[16];
    // The first entry's duration, where there is one; an empty table is 8 bytes.
    if (head(payload, end, f, 16)) {
      track_.timeEntries = be32(f + 4);
      track_.firstDuration = be32(f + 12);
    }
    countedTable(payload, end, 8);
  }

  void sampleToChunk(off_t payload, off_t end) {
    unsigned char f[8];
    if (!tableHead(payload, end, f, 8)) return;
    const uint32_t count = be32(f + 4);
    checkTable(payload, end, 8, count, 12);
    if (!refusal_.empty()) return;
    std::vector<unsigned char> table(static_cast<size_t>(count) * 12);
    if (!r_.read(payload + 8, table.data(), table.size())) return;
    track_.chunkRuns.clear();
    for (uint32_t i = 0; i < count; ++i) track_.chunkRuns.emplace_back(be32(&table[i * 12]), be32(&table[i * 12 + 4]));
  }

  void chunkOffsets(off_t payload, off_t end, uint64_t offsetBytes) {
    unsigned char f[8];
    if (!tableHead(payload, end, f, 8)) return;
    checkTable(payload, end, 8, be32(f + 4), offsetBytes);
    track_.chunks = be32(f + 4);
  }

  // A table whose entry count follows the version and flags, entries of `entryBytes` each.
  void countedTable(off_t payload, off_t end, uint64_t entryBytes) {
    unsigned char f[8];
    if (tableHead(payload, end, f, 8)) checkTable(payload, end, 8, be32(f + 4), entryBytes);
  }

  void editList(off_t payload, off_t end) {
    unsigned char f[8];
    if (!tableHead(payload, end, f, 8)) return;
    const uint32_t count = be32(f + 4);
    checkTable(payload, end, 8, count, f[0] == 1 ? 20 : 12);
    track_.edits += count;
  }

  void sampleGroups(off_t payload, off_t end) {
    unsigned char f[16];
    if (!tableHead(payload, end, f, 12)) return;
    const size_t fixed = f[0] == 1 ? 16 : 12;
    if (fixed == 12 || tableHead(payload, end, f, 16)) checkTable(payload, end, fixed, be32(f + fixed - 4), 8);
  }

  void trackRun(off_t payload, off_t end) {
    unsigned char f[8];
    if (!tableHead(payload, end, f, 8)) return;
    const uint32_t flags = be24(f + 1), count = be32(f + 4);
    size_t fixed = 8 + (flags & 0x001 ? 4 : 0) + (flags & 0x004 ? 4 : 0);
    uint64_t perSample = 0;
    for (uint32_t bit : {0x100u, 0x200u, 0x400u, 0x800u})
      if (flags & bit) perSample += 4;
    if (static_cast<off_t>(fixed) > end - payload) return refuse();
    checkTable(payload, end, fixed, count, perSample);
    add(static_cast<uint64_t>(count) * kMinBytesPerSample);
  }

  void fragmentRandomAccess(off_t payload, off_t end) {
    unsigned char f[16];
    if (!tableHead(payload, end, f, 16)) return;
    const uint32_t lengths = be32(f + 8), count = be32(f + 12);
    const uint64_t entry = (f[0] == 1 ? 16 : 8) + ((lengths >> 4) & 3) + ((lengths >> 2) & 3) + (lengths & 3) + 3;
    checkTable(payload, end, 16, count, entry);
  }

  void add(uint64_t bytes) { sampleBytes_ = bytes > UINT64_MAX - sampleBytes_ ? UINT64_MAX : sampleBytes_ + bytes; }

  const Reader& r_;
  Track track_;
  uint64_t sampleBytes_ = 0;
  uint64_t boxes_ = 0;
  std::string refusal_;
};

// --- FLV

// The demuxer clears room for every entry of the key frame arrays of any script data it meets,
// "filepositions" and "times", before it reads one; it meets script data in any tag it reads,
// and after a damaged tag it searches the bytes that follow for the next one. So every place in
// the file where such an array could begin is checked: each entry is a number of 9 bytes, and the
// array must fit in what follows it.
std::string flvRefusal(const Reader& r) {
  static const std::string kArrays[] = {std::string("\x00\x0d" "filepositions\x0a", 16),
                                        std::string("\x00\x05" "times\x0a", 8)};
  constexpr size_t kChunk = 1 << 20, kOverlap = 24;
  std::vector<unsigned char> buffer(kChunk + kOverlap);
  for (off_t at = 0; at < r.size(); at += kChunk) {
    const size_t n = static_cast<size_t>(std::min<off_t>(kChunk + kOverlap, r.size() - at));
    if (!r.read(at, buffer.data(), n)) return "";
    const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()), n);
    for (const std::string& name : kArrays) {
      for (size_t p = bytes.find(name); p != std::string_view::npos; p = bytes.find(name, p + 1)) {
        const size_t count = p + name.size();
        if (count + 4 > n) continue;  // in the overlap, seen whole in the next chunk (or cut off by the end)
        const uint64_t entries = be32(buffer.data() + count);
        const uint64_t after = static_cast<uint64_t>(r.size() - at) - count - 4;
        if (entries > after / 9) return kTooMuch;
      }
    }
  }
  return "";
}

}  // namespace

std::string ClipBudget::refusal(int fd, const struct stat& st) {
  // A filesystem that cannot say what it stores answers no blocks at all; a hole-only file is zeros,
  // which no demuxer recognises.
  const off_t stored = static_cast<off_t>(st.st_blocks) * 512;
  if (st.st_blocks > 0 && st.st_size - stored > allowedHoles(st.st_size)) return kTooMuch;
  Reader reader(fd, st.st_size);
  unsigned char magic[3];
  if (reader.read(0, magic, 3) && std::memcmp(magic, "FLV", 3) == 0) return flvRefusal(reader);
  unsigned char riffOrEbml[4];
  if (reader.read(0, riffOrEbml, 4) && std::memcmp(riffOrEbml, "\x1a\x45\xdf\xa3", 4) == 0)
    return MatroskaBudget::refusal(fd, st.st_size);
  if (reader.read(0, riffOrEbml, 4) && std::memcmp(riffOrEbml, "RIFF", 4) == 0) return AviBudget::refusal(fd, st.st_size);
  return BoxWalk(reader).run();
}

}  // namespace mw
