#include "platform/linux/write_guard.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/device_node.h"

namespace bramlex::platform::linuxbackend {

PartitionClaims::~PartitionClaims() {
  for (const int fd : fds_) close(fd);
}

bool PartitionClaims::Permit(const SysfsBlock& sysfs, const QString& disk, int64_t begin, int64_t end) {
  bool anyClaimed = false;
  bool touchesBusy = false;
  int64_t covered = 0;  // bytes of [begin, end) that lie inside partitions
  for (const PartitionExtent& part : sysfs.Partitions(disk)) {
    const int64_t partEnd = part.startByte + part.lengthBytes;
    const bool touched = begin < partEnd && part.startByte < end;
    if (touched) covered += std::min(end, partEnd) - std::max(begin, part.startByte);
    const QString node = DeviceNode(part.name, part.dev);
    const int fd = node.isEmpty() ? -1 : open(node.toLocal8Bit().constData(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      fds_.push_back(fd);
      anyClaimed = true;
    } else if (touched) {
      touchesBusy = true;  // in use, or no node to prove otherwise
    }
  }
  if (touchesBusy) return false;
  const bool outsidePartitions = covered < end - begin;
  return !outsidePartitions || anyClaimed;
}

}  // namespace bramlex::platform::linuxbackend
