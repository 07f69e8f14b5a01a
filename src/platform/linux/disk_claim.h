#pragma once
// Who else holds a disk, and taking the whole disk for a run.
//
// The kernel marks every user that must not be written under (a mounted file
// system in any mount namespace, swap, device-mapper, md, an exclusive
// opener) with an exclusive claim on the block device, and a claim on a
// partition keeps the whole disk from being claimed by anyone else. A loop
// device stacked on the disk is the one user that leaves no such mark; it is
// found through the loop devices' backing files.

#include <QString>
#include <QStringList>
#include <sys/types.h>
#include <vector>

#include "platform/linux/sysfs_block.h"
#include "platform/platform.h"

namespace bramlex::platform::linuxbackend {

// The loop devices (kernel names) whose backing file is the disk `disk` or
// one of its partitions.
QStringList LoopDevicesOver(const SysfsBlock& sysfs, const QString& disk);

// True when the whole-disk node itself is held by someone else: an exclusive
// opener, a driver stacked on the whole disk, swap on it, a file system on it
// mounted in another mount namespace, or a loop device over the disk or one of
// its partitions. A disk whose partitions (or whose own file system, here) are
// mounted is not held in this sense: its volumes are for the format
// preparation to take out of use.
bool HeldByOthers(const SysfsBlock& sysfs, const QString& disk, const QString& node, dev_t dev);

// What holds the partitions of the disk that are not mounted here, and the
// whole disk when it is not: the devices built on each (sysfs holders: md,
// device-mapper), swap on it (/proc/swaps under `procRoot`), else an exclusive
// opener (a test open with O_EXCL, closed at once; mounted parts are never
// opened so, their claim is their mount's); and the loop devices over the
// disk. Everything here keeps the disk from being claimed.
std::vector<DriveHolder> UnmountedPartHolders(const SysfsBlock& sysfs, const QString& disk, const QString& node,
                                              dev_t dev, const QString& procRoot = QStringLiteral("/proc"));

// Claims the whole disk for a run: opens `node` exclusively (O_EXCL, for
// writing with O_DIRECT, or for reading when `readOnly`), checks that it is
// still the block device `dev`, and takes flock(LOCK_EX), the block-device
// lock that udev and partitioning tools respect. Returns the descriptor,
// which holds both until it is closed, or -errno: -EBUSY when anyone else uses
// any part of the disk or a loop device is stacked on it.
int ClaimWholeDisk(const SysfsBlock& sysfs, const QString& disk, const QString& node, dev_t dev, bool readOnly);

}  // namespace bramlex::platform::linuxbackend
