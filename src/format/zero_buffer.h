#pragma once
// The source of every write of a format run: 32 MiB of zeros, page-aligned so
// that a backend may write it unbuffered (O_DIRECT). Runs at the same time (a
// batch of disks) share one buffer: it is only ever read.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace bramlex::format {

class ZeroBuffer {
 public:
  static constexpr std::size_t kSize = 33'554'432;
  static constexpr std::size_t kAlignment = 4096;

  // Throws std::bad_alloc when the memory cannot be had.
  ZeroBuffer();
  ~ZeroBuffer();
  ZeroBuffer(const ZeroBuffer&) = delete;
  ZeroBuffer& operator=(const ZeroBuffer&) = delete;

  const uint8_t* data() const { return bytes_; }

 private:
  uint8_t* bytes_ = nullptr;
};

// The buffer of the runs going on now, made for the first and freed after the
// last lets it go. Throws std::bad_alloc when the memory cannot be had.
std::shared_ptr<const ZeroBuffer> SharedZeroBuffer();

}  // namespace bramlex::format
