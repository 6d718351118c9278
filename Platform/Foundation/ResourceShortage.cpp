/*
 * Tests for free address space with a throwaway mapping, and passes the first reported shortage to
 * one process-wide handler on the main queue.
 */
#include "Foundation/ResourceShortage.hpp"

#include <sys/mman.h>

#include <atomic>
#include <utility>

#include "Foundation/Dispatch.hpp"

namespace mw {

namespace {

std::function<void(const std::string&)>& handler() {
  static std::function<void(const std::string&)> h;
  return h;
}
std::atomic<bool> reported{false};

}  // namespace

bool ResourceShortage::memoryShort(size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return true;
  ::munmap(p, bytes);
  return false;
}

void ResourceShortage::report(const std::string& what) {
  // The handler is tested first, so a report made before one is set does not use up the flag; the
  // exchange lets just one of several racing threads through.
  if (!handler() || reported.exchange(true)) return;
  DispatchQueue::main().async([what] { handler()(what); });
}

void ResourceShortage::setHandler(std::function<void(const std::string& what)> h) { handler() = std::move(h); }

}  // namespace mw
