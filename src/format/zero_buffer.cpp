#include "format/zero_buffer.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

namespace bramlex::format {
namespace {

constexpr std::size_t kHugePage = 2'097'152;

}  // namespace

// Anonymous memory comes from the kernel zero-filled. The buffer sits on
// 2 MiB boundaries and asks for huge pages: a direct write then pins one page
// per 2 MiB instead of one per 4 KiB, and the workers of a batch, all writing
// from this one buffer, meet on sixteen page counters a write rather than on
// thousands. Its pages are made its own at once: untouched, every one of them
// would be the kernel's single shared zero page. Where huge pages cannot be
// had the buffer has ordinary pages of its own, as fast for one disk.
ZeroBuffer::ZeroBuffer() {
  const std::size_t mapped = kSize + kHugePage;
  void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  auto* const first = static_cast<uint8_t*>(memory);
  const auto address = reinterpret_cast<std::uintptr_t>(first);
  const std::size_t lead = (kHugePage - address % kHugePage) % kHugePage;
  if (lead > 0) munmap(first, lead);
  munmap(first + lead + kSize, kHugePage - lead);
  bytes_ = first + lead;
  madvise(bytes_, kSize, MADV_HUGEPAGE);
  // A huge page at a time, so that the process's other threads are not held
  // up meanwhile (the whole range at once keeps its memory map locked); a
  // kernel without MADV_POPULATE_WRITE (before 5.14) gets the pages by a write of zeros.
  int populateError = 0;
  for (std::size_t at = 0; at < kSize && populateError == 0; at += kHugePage) {
    if (madvise(bytes_ + at, kHugePage, MADV_POPULATE_WRITE) != 0) populateError = errno;
  }
  if (populateError == EINVAL) std::memset(bytes_, 0, kSize);
  const bool held = populateError == 0 || populateError == EINVAL;
  if (!held || mprotect(bytes_, kSize, PROT_READ) != 0) {
    munmap(bytes_, kSize);
    throw std::bad_alloc();
  }
}

ZeroBuffer::~ZeroBuffer() { munmap(bytes_, kSize); }

std::shared_ptr<const ZeroBuffer> SharedZeroBuffer() {
  static std::mutex mutex;
  static std::weak_ptr<const ZeroBuffer> current;
  const std::lock_guard lock(mutex);
  std::shared_ptr<const ZeroBuffer> buffer = current.lock();
  if (!buffer) {
    buffer = std::make_shared<const ZeroBuffer>();
    current = buffer;
  }
  return buffer;
}

}  // namespace bramlex::format
