#pragma once
// The identity of a disk as the device and adapter descriptors report it.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/linux/ata_identity_strings.h"
#include "platform/linux/sysfs_block.h"
#include "platform/win_structs.h"

namespace bramlex::platform::linuxbackend {

struct DiskDescription {
  uint8_t busType = 0;
  bool removable = false;
  QByteArray vendor, product, revision;
  QByteArray serial;  // in the drive's raw word order (see RawWordOrder)
};

// For a libata disk the strings come whole from its IDENTIFY data (libata's
// copy in sysfs, else `driveId` read through HDIO_GET_IDENTITY), since sysfs
// cuts the model to 16 characters and the revision to 4; its vendor is empty.
// Other disks report what sysfs holds for their bus.
DiskDescription DescribeDisk(const SysfsBlock& sysfs, const QString& disk,
                             const std::optional<AtaIdentityStrings>& driveId);

// A STORAGE_DEVICE_DESCRIPTOR followed by its NUL-ended strings.
std::vector<uint8_t> DeviceDescriptorBytes(const DiskDescription& description);

STORAGE_ADAPTER_DESCRIPTOR AdapterDescriptor(uint8_t busType, uint32_t maxTransferBytes);

}  // namespace bramlex::platform::linuxbackend
