#pragma once
// The machine's mounted file systems (/proc/self/mountinfo), which block
// devices carry them, and taking a file system out of use and back.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace bramlex::platform::linuxbackend {

struct MountEntry {
  int id = 0;
  int parentId = 0;
  dev_t dev = 0;       // the file system's device number
  QString root;        // the directory of the file system mounted here
  QString mountPoint;
  QString mountOptions;  // per mount: rw, nosuid, relatime ...
  QString fsType;
  QString superOptions;  // per file system
};

// Parses mountinfo text; malformed lines are left out.
std::vector<MountEntry> ParseMountInfo(const QByteArray& text);
std::vector<MountEntry> ReadMountTable();

// The block devices that carry a mounted file system: its own device number,
// or for a multi-device file system (btrfs) the devices the kernel lists for it.
std::vector<dev_t> BlockDevicesOfMount(const MountEntry& entry);

// mount(2) flags of a mount and the file-system data that mount it again as it was.
unsigned long MountFlags(const MountEntry& entry);
QByteArray MountData(const MountEntry& entry);

// A mount taken out of use, kept to mount it again where and how it was.
struct SavedMount {
  MountEntry entry;
  QString devicePath;  // the block device node to mount from
};

// Unmounts (never lazily) every mount point of the file system on `dev`,
// innermost first. Fails with the errno of the first mount point that cannot
// be unmounted, or EBUSY when a mount point is covered by another mount;
// what was unmounted before is appended to `saved` either way.
int UnmountDevice(dev_t dev, const QString& devicePath, std::vector<SavedMount>& saved);

// Mounts again, outermost first, what UnmountDevice took away. Returns the
// errno of the first failure (the rest is still tried), or 0.
int RemountSaved(const std::vector<SavedMount>& saved);

}  // namespace bramlex::platform::linuxbackend
