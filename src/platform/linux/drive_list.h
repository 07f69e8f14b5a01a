#pragma once
// Which block device each drive number N of \\.\PhysicalDriveN stands for.
// Taken once when the backend starts, so that a number keeps meaning the
// same disk for the whole run.

#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <sys/types.h>
#include <vector>

#include "platform/linux/sysfs_block.h"

namespace bramlex::platform::linuxbackend {

struct DriveEntry {
  QString devicePath;  // the node opened for this drive
  QString name;        // kernel name (sda, loop3)
  dev_t dev = 0;
  uint64_t diskSequence = 0;  // the kernel's number for this disk and medium; 0 when unknown
  bool present = false;       // false: the number exists but opening it fails
};

// A drive list that would give a number to the wrong disk; what() says why, in Russian.
struct DriveListError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// `explicitList`: colon-separated device paths (the BRAMLEX_DRIVES setting);
// drive 0 is the first. An empty entry (which would shift every later
// number), an entry that is not the absolute path of a whole disk's block
// device, or a disk named twice throws DriveListError. Without the list, the machine's
// disks in natural order.
std::vector<DriveEntry> ListDrives(const SysfsBlock& sysfs, const std::optional<QString>& explicitList);

}  // namespace bramlex::platform::linuxbackend
