#pragma once
// The replies every backend builds alike from what it knows of a disk: its
// geometry and the S.M.A.R.T. driver's version block.

#include <cstdint>

#include "platform/win_structs.h"

namespace bramlex::platform {

// The geometry of a disk of `length` bytes as the disk driver reports it for
// any hard disk: 255 heads of 63 sectors a track, as many whole cylinders as
// fit (none when the sector size is 0).
DISK_GEOMETRY DiskGeometry(int64_t length, uint32_t bytesPerSector, bool removable);

// The bit of a device's position in GETVERSIONINPARAMS.bIDEDeviceMap on the
// first channel: 0x01 for the master, 0x02 for the slave.
uint8_t IdeDeviceMapBit(bool slave);

// The version block of the S.M.A.R.T. driver interface, version 1.1.
GETVERSIONINPARAMS SmartVersion(uint8_t ideDeviceMap, uint32_t capabilities);

}  // namespace bramlex::platform
