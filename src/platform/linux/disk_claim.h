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

#include "platform/linux/sysfs_block.h"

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

// Claims the whole disk for a run: opens `node` exclusively (O_EXCL, for
// writing with O_DIRECT, or for reading when `readOnly`), checks that it is
// still the block device `dev`, and takes flock(LOCK_EX), the block-device
// lock that udev and partitioning tools respect. Returns the descriptor,
// which holds both until it is closed, or -errno: -EBUSY when anyone else uses
// any part of the disk or a loop device is stacked on it.
int ClaimWholeDisk(const SysfsBlock& sysfs, const QString& disk, const QString& node, dev_t dev, bool readOnly);

}  // namespace bramlex::platform::linuxbackend
