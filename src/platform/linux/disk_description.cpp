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

std::vector<uint8_t> DeviceDescriptorBytes(const DiskDescription& description) {
  STORAGE_DEVICE_DESCRIPTOR header{};
  std::vector<uint8_t> strings;
  uint32_t next = sizeof(STORAGE_DEVICE_DESCRIPTOR);
  auto place = [&](const QByteArray& text) -> uint32_t {
    if (text.isEmpty()) return 0;
    const uint32_t at = next;
    strings.insert(strings.end(), text.begin(), text.end());
    strings.push_back(0);
    next += static_cast<uint32_t>(text.size()) + 1;
    return at;
  };
  header.Version = sizeof(STORAGE_DEVICE_DESCRIPTOR);
  header.DeviceType = 0;  // direct-access block device
  header.RemovableMedia = description.removable ? 1 : 0;
  header.VendorIdOffset = place(description.vendor);
  header.ProductIdOffset = place(description.product);
  header.ProductRevisionOffset = place(description.revision);
  header.SerialNumberOffset = place(description.serial);
  header.BusType = description.busType;
  header.Size = next;
  std::vector<uint8_t> out(sizeof header);
  WriteLayout(std::span<uint8_t>(out), header);
  out.insert(out.end(), strings.begin(), strings.end());
  return out;
}

STORAGE_ADAPTER_DESCRIPTOR AdapterDescriptor(uint8_t busType, uint32_t maxTransferBytes) {
  STORAGE_ADAPTER_DESCRIPTOR adapter{};
  adapter.Version = adapter.Size = sizeof(STORAGE_ADAPTER_DESCRIPTOR);
  adapter.MaximumTransferLength = maxTransferBytes;
  adapter.MaximumPhysicalPages = maxTransferBytes / 4096 + 1;
  adapter.AlignmentMask = 511;  // direct I/O wants buffers aligned to a logical block
  adapter.BusType = busType;
  return adapter;
}

}  // namespace bramlex::platform::linuxbackend
