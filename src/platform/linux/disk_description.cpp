#include "platform/linux/disk_description.h"

namespace bramlex::platform::linuxbackend {

DiskDescription DescribeDisk(const SysfsBlock& sysfs, const QString& disk,
                             const std::optional<AtaIdentityStrings>& driveId) {
  DiskDescription d;
  d.busType = sysfs.BusType(disk);
  d.removable = sysfs.Removable(disk);
  std::optional<AtaIdentityStrings> ata;
  if (sysfs.IsLibata(disk)) {
    if (const auto words = ParseIdentifyText(sysfs.LibataIdentifyText(disk))) {
      ata = IdentityStrings(*words);
    } else if (driveId) {
      ata = driveId;
    }
  }
  if (ata) {
    d.product = ata->model;
    d.revision = ata->firmware;
    d.serial = RawWordOrder(ata->serial);
    return d;
  }
  const DeviceStrings s = sysfs.Strings(disk);
  d.vendor = s.vendor;
  d.product = s.product;
  d.revision = s.revision;
  d.serial = s.serial.isEmpty() ? QByteArray() : RawWordOrder(s.serial);
  return d;
}

}  // namespace bramlex::platform::linuxbackend
