#pragma once
// The identity of a disk as the device and adapter descriptors report it.

#include <QString>
#include <optional>

#include "platform/linux/ata_identity_strings.h"
#include "platform/linux/sysfs_block.h"
#include "platform/storage_descriptors.h"

namespace bramlex::platform::linuxbackend {

using DiskDescription = DeviceIdentity;

// For a libata disk the strings come whole from its IDENTIFY data (libata's
// copy in sysfs, else `driveId` read through HDIO_GET_IDENTITY), since sysfs
// cuts the model to 16 characters and the revision to 4; its vendor is empty.
// Other disks report what sysfs holds for their bus.
DiskDescription DescribeDisk(const SysfsBlock& sysfs, const QString& disk,
                             const std::optional<AtaIdentityStrings>& driveId);

}  // namespace bramlex::platform::linuxbackend
