#include "platform/drive_replies.h"

namespace bramlex::platform {
namespace {

constexpr uint32_t kTracksPerCylinder = 255;
constexpr uint32_t kSectorsPerTrack = 63;

}  // namespace

DISK_GEOMETRY DiskGeometry(int64_t length, uint32_t bytesPerSector, bool removable) {
  DISK_GEOMETRY geometry{};
  geometry.MediaType = removable ? RemovableMedia : FixedMedia;
  geometry.TracksPerCylinder = kTracksPerCylinder;
  geometry.SectorsPerTrack = kSectorsPerTrack;
  geometry.BytesPerSector = bytesPerSector;
  if (bytesPerSector > 0) {
    geometry.Cylinders = length / (int64_t{kTracksPerCylinder} * kSectorsPerTrack * bytesPerSector);
  }
  return geometry;
}

uint8_t IdeDeviceMapBit(bool slave) { return slave ? 0x02 : 0x01; }

GETVERSIONINPARAMS SmartVersion(uint8_t ideDeviceMap, uint32_t capabilities) {
  GETVERSIONINPARAMS version{};
  version.bVersion = 1;
  version.bRevision = 1;
  version.bIDEDeviceMap = ideDeviceMap;
  version.fCapabilities = capabilities;
  return version;
}

}  // namespace bramlex::platform
