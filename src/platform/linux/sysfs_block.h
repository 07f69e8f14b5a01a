#pragma once
// What the kernel tells about the machine's block devices under /sys: which
// of them are disks, their order, partitions, bus, identity strings and limits.
// The root is a parameter so that tests can describe a machine of their own.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace bramlex::platform::linuxbackend {

// Natural order of kernel disk names: sda ... sdz, sdaa; nvme0n1 before nvme1n1;
// loop2 before loop10. Kinds in the order hd, sd, nvme, vd, xvd, mmcblk, loop.
bool NaturalDiskLess(const QString& a, const QString& b);

struct ScsiAddress {
  int host = 0, channel = 0, target = 0, lun = 0;
};

struct PartitionExtent {
  QString name;
  uint32_t number = 0;
  int64_t startByte = 0;
  int64_t lengthBytes = 0;
  dev_t dev = 0;
};

// Vendor, product, revision and serial as sysfs holds them (serial in its real order).
struct DeviceStrings {
  QByteArray vendor, product, revision, serial;
};

class SysfsBlock {
 public:
  explicit SysfsBlock(QString root = QStringLiteral("/sys"));

  const QString& Root() const { return root_; }
  QByteArray ReadRaw(const QString& relative) const;
  QByteArray Read(const QString& relative) const;  // without surrounding white space
  bool Exists(const QString& relative) const;

  // The machine's whole disks in natural order: sd, nvme namespaces, vd, xvd,
  // hd, mmcblk (without boot areas), writable loop devices over a writable
  // regular file; never partitions, RAM disks, zram, device-mapper, md or
  // optical drives.
  QStringList DiskNames() const;
  bool IsListableDisk(const QString& name) const;

  // Kernel name of a block device number, and the number of a name.
  std::optional<QString> NameOfDevice(dev_t dev) const;
  std::optional<dev_t> DeviceOfName(const QString& name) const;
  // For a partition its disk's name; for a whole disk the name itself.
  QString WholeDiskOf(const QString& name) const;
  uint32_t PartitionNumber(const QString& name) const;  // 0 for a whole disk
  bool IsOptical(const QString& name) const;
  std::vector<PartitionExtent> Partitions(const QString& disk) const;

  uint8_t BusType(const QString& disk) const;
  bool IsScsiDisk(const QString& disk) const;  // an sd disk, which takes SCSI commands
  bool IsLibata(const QString& disk) const;    // a disk behind libata
  std::optional<ScsiAddress> ScsiAddressOf(const QString& disk) const;
  // libata's copy of the disk's IDENTIFY DEVICE data, as text.
  QByteArray LibataIdentifyText(const QString& disk) const;
  DeviceStrings Strings(const QString& disk) const;
  bool Removable(const QString& disk) const;
  bool ReadOnly(const QString& name) const;
  uint32_t MaxTransferBytes(const QString& disk) const;
  // The drive's temperature from the kernel's sensor for it (hwmon: drivetemp
  // for an ATA disk, the NVMe controller's own), its millidegrees rounded to
  // whole degrees Celsius; none when the kernel has no sensor for it.
  std::optional<int> SensorCelsius(const QString& disk) const;

  bool IsLoop(const QString& disk) const { return disk.startsWith(QLatin1String("loop")); }
  bool LoopBound(const QString& disk) const;
  bool LoopAutoclear(const QString& disk) const;
  // Its backing file is a regular file this process may write.
  bool LoopOverWritableFile(const QString& disk) const;
  // The disk's state is "offline" (SCSI) or the name no longer stands for it.
  bool Offline(const QString& disk) const;
  // Has the SCSI disk driver read the disk's capacity again (block/<disk>/device/rescan).
  bool RescanScsiDisk(const QString& disk) const;

 private:
  QString DeviceLink(const QString& disk) const;  // canonical path of block/<disk>/device
  QString root_;
};

}  // namespace bramlex::platform::linuxbackend
