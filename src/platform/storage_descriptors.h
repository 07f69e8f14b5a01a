#pragma once
// The device and adapter descriptors that IOCTL_STORAGE_QUERY_PROPERTY
// answers, built from what a backend knows of a disk.

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/win_structs.h"

namespace bramlex::platform {

// What a disk says about itself; strings are raw bytes, empty when absent.
struct DeviceIdentity {
  uint8_t busType = 0;
  bool removable = false;
  QByteArray vendor, product, revision;
  QByteArray serial;  // in the drive's raw word order
};

// A STORAGE_DEVICE_DESCRIPTOR followed by its NUL-ended strings; an absent
// string has offset 0.
std::vector<uint8_t> DeviceDescriptorBytes(const DeviceIdentity& identity);

STORAGE_ADAPTER_DESCRIPTOR AdapterDescriptor(uint8_t busType, uint32_t maxTransferBytes, uint32_t alignmentMask);

// The answer to StorageDeviceTemperatureProperty of a drive with one sensor at `celsius`.
STORAGE_TEMPERATURE_DATA_DESCRIPTOR TemperatureDescriptor(int16_t celsius);
// The temperature of the first sensor such an answer lists; none when it lists none.
std::optional<int> TemperatureOfDescriptor(std::span<const uint8_t> reply);

}  // namespace bramlex::platform
