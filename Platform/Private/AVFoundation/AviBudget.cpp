#include "AVFoundation/AviBudget.hpp"

#include "Foundation/FileDescriptorIO.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace mw {

namespace {

constexpr uint64_t kIndexEntryBytes = 16, kMinChunkBytes = 8;
constexpr int kMaxChunks = 1 << 16;  // top-level chunks of the first RIFF: a handful in a real file

bool readAt(int fd, off_t at, unsigned char* out, size_t n) { return readExactlyAt(fd, at, out, n); }

uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

std::string AviBudget::refusal(int fd, off_t size) {
  unsigned char h[12];
  if (size < 12 || !readAt(fd, 0, h, 12) || std::memcmp(h, "RIFF", 4) != 0) return "";
  // The chunks of the first RIFF, each cut to the file's end as the demuxer reads them.
  const off_t end = std::min<off_t>(size, 8 + static_cast<off_t>(le32(h + 4)));
  uint64_t moviBytes = 0, indexEntries = 0;
  off_t at = 12;
  for (int n = 0; n < kMaxChunks && end - at >= 8; ++n) {
    unsigned char c[12];
    if (!readAt(fd, at, c, 8)) break;
    const off_t payload = at + 8;
    const off_t chunkEnd = std::min<off_t>(end, payload + static_cast<off_t>(le32(c + 4)));
    if (std::memcmp(c, "LIST", 4) == 0 && chunkEnd - payload >= 4 && readAt(fd, payload, c + 8, 4) &&
        std::memcmp(c + 8, "movi", 4) == 0)
      moviBytes += static_cast<uint64_t>(chunkEnd - payload - 4);
    if (std::memcmp(c, "idx1", 4) == 0) indexEntries += static_cast<uint64_t>(chunkEnd - payload) / kIndexEntryBytes;
    at = chunkEnd + ((chunkEnd - payload) & 1);  // chunks are padded to an even length
  }
  return indexEntries > moviBytes / kMinChunkBytes ? "the file declares more data than it holds" : "";
}

}  // namespace mw
