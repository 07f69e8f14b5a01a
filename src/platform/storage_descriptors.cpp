#include "platform/storage_descriptors.h"

#include <algorithm>

namespace bramlex::platform {

std::vector<uint8_t> DeviceDescriptorBytes(const DeviceIdentity& identity) {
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
  header.RemovableMedia = identity.removable ? 1 : 0;
  header.VendorIdOffset = place(identity.vendor);
  header.ProductIdOffset = place(identity.product);
  header.ProductRevisionOffset = place(identity.revision);
  header.SerialNumberOffset = place(identity.serial);
  header.BusType = identity.busType;
  header.Size = next;
  std::vector<uint8_t> out(sizeof header + strings.size());
  WriteLayout(std::span<uint8_t>(out), header);
  std::copy(strings.begin(), strings.end(), out.begin() + sizeof header);
  return out;
}

STORAGE_ADAPTER_DESCRIPTOR AdapterDescriptor(uint8_t busType, uint32_t maxTransferBytes, uint32_t alignmentMask) {
  STORAGE_ADAPTER_DESCRIPTOR adapter{};
  adapter.Version = adapter.Size = sizeof(STORAGE_ADAPTER_DESCRIPTOR);
  adapter.MaximumTransferLength = maxTransferBytes;
  adapter.MaximumPhysicalPages = maxTransferBytes / 4096 + 1;
  adapter.AlignmentMask = alignmentMask;
  adapter.BusType = busType;
  return adapter;
}

STORAGE_TEMPERATURE_DATA_DESCRIPTOR TemperatureDescriptor(int16_t celsius) {
  STORAGE_TEMPERATURE_DATA_DESCRIPTOR descriptor{};
  descriptor.Version = sizeof descriptor;
  descriptor.Size = sizeof descriptor;
  descriptor.InfoCount = 1;
  descriptor.TemperatureInfo[0].Temperature = celsius;
  return descriptor;
}

std::optional<int> TemperatureOfDescriptor(std::span<const uint8_t> reply) {
  if (reply.size() < sizeof(STORAGE_TEMPERATURE_DATA_DESCRIPTOR)) return std::nullopt;
  const auto descriptor = ReadLayout<STORAGE_TEMPERATURE_DATA_DESCRIPTOR>(reply);
  if (descriptor.InfoCount == 0) return std::nullopt;
  return descriptor.TemperatureInfo[0].Temperature;
}

}  // namespace bramlex::platform
