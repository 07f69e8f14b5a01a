#include "format/zero_buffer.h"

#include <sys/mman.h>

#include <mutex>
#include <new>

namespace bramlex::format {

// Anonymous memory comes from the kernel zero-filled and page-aligned, so no
// pass over it is needed; its pages come in as the first writes reach them.
ZeroBuffer::ZeroBuffer() {
  void* memory = mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  bytes_ = static_cast<uint8_t*>(memory);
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
