#pragma once
// What keeps a raw write off the parts of a disk that are in use: a mounted
// file system, swap, or another driver (device-mapper, md) holding a
// partition. The kernel marks each of these with an exclusive claim on the
// block device; a whole disk can be claimed exclusively only when none of it
// is in use. When that claim cannot be had, this guard claims the partitions
// a write touches for the length of that write, so that none of them can be
// taken into use meanwhile, and refuses the write when one is already in use.

#include <QString>
#include <cstdint>
#include <vector>

#include "platform/linux/sysfs_block.h"

namespace bramlex::platform::linuxbackend {

class PartitionClaims {
 public:
  PartitionClaims() = default;
  ~PartitionClaims();
  PartitionClaims(const PartitionClaims&) = delete;
  PartitionClaims& operator=(const PartitionClaims&) = delete;

  // Claims every free partition of `disk` and tells whether the bytes
  // [begin, end) may be written: they touch no partition in use, and bytes
  // outside all partitions are written only when some partition could be
  // claimed, which proves that nobody else holds the whole disk.
  bool Permit(const SysfsBlock& sysfs, const QString& disk, int64_t begin, int64_t end);

 private:
  std::vector<int> fds_;
};

}  // namespace bramlex::platform::linuxbackend
