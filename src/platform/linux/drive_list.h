#pragma once
// Which block device each drive number N of \\.\PhysicalDriveN stands for.
// Taken when the backend starts; a disk plugged in later gets a new number,
// so that a number keeps meaning the same disk for the whole run.

#include <QString>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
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

  bool operator==(const DriveEntry&) const = default;
};

// The disks by drive number, as the backend hands them out: the list taken at
// start, to which disks plugged in later are only ever added, so that a number
// keeps meaning the same disk. Any thread reads an entry without a lock (an
// entry never changes once it is in); one thread at a time adds.
class DriveNumbers {
 public:
  static constexpr std::size_t kCapacity = 256;  // drive numbers 0 to 255

  // The first `kCapacity` of `drives`.
  explicit DriveNumbers(const std::vector<DriveEntry>& drives);

  std::size_t size() const { return count_.load(std::memory_order_acquire); }
  const DriveEntry& operator[](std::size_t number) const { return (*entries_)[number]; }
  const DriveEntry* begin() const { return entries_->data(); }
  const DriveEntry* end() const { return entries_->data() + size(); }
  // False when every number is taken.
  bool Add(const DriveEntry& drive);

 private:
  std::unique_ptr<std::array<DriveEntry, kCapacity>> entries_ = std::make_unique<std::array<DriveEntry, kCapacity>>();
  std::atomic<std::size_t> count_{0};
};

// Whether `a` and `b` are the same disk with the same medium: kernel name, device number and the kernel's sequence.
bool SameDisk(const DriveEntry& a, const DriveEntry& b);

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
