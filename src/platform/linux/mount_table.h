#pragma once
// The machine's mounted file systems (/proc/self/mountinfo, read with
// libmount), which block devices carry them, and taking a file system out of
// use and back.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace bramlex::platform::linuxbackend {

struct MountEntry {
  int id = 0;
  int parentId = 0;
  dev_t dev = 0;  // the file system's device number
  QString root;   // the directory of the file system mounted here
  QString mountPoint;
  QString mountOptions;  // per mount: rw, nosuid, relatime ...
  QString fsType;
  QString superOptions;    // per file system
  QString optionalFields;  // "shared:N master:M": the peer groups the mount propagates with
};

// Parses mountinfo text; malformed lines are left out.
std::vector<MountEntry> ParseMountInfo(const QByteArray& text);
std::vector<MountEntry> ReadMountTable();

// The block devices that carry a mounted file system: its own device number,
// or for a multi-device file system (btrfs) the devices the kernel lists for it.
std::vector<dev_t> BlockDevicesOfMount(const MountEntry& entry);

// The options that mount the file system of `entry` again from its device:
// its own (superblock) options, read-only when it was, without the ones the
// kernel only shows.
QByteArray DeviceMountOptions(const MountEntry& entry);
// mount(2) flags of this one mount point (read-only, nosuid, atime ...),
// which a bind mount takes by a remount of its own.
unsigned long MountPointFlags(const MountEntry& entry);

// A mount taken out of use, kept to mount it again where and how it was.
struct SavedMount {
  MountEntry entry;
  QString devicePath;  // the block device node to mount from
};

// Unmounts (never lazily) every mount point of the file system on `dev`,
// innermost first. Fails with the -errno of the first mount point that cannot
// be unmounted, or -EBUSY when a mount point is covered by another mount;
// what was unmounted before is appended to `saved` either way.
int UnmountDevice(dev_t dev, const QString& devicePath, std::vector<SavedMount>& saved);

struct RemountFailure {
  QString mountPoint;
  int err = 0;  // -errno
};

// Mounts again, outermost first, what UnmountDevice took away: each mount
// point with its own flags, a mount of a sub-folder (bind mount) from the
// file system where it is mounted now. Every mount point is tried; those
// that fail are returned with their -errno.
std::vector<RemountFailure> RemountSaved(const std::vector<SavedMount>& saved);

}  // namespace bramlex::platform::linuxbackend
