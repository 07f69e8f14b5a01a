#pragma once
// The device table: one entry per physical drive identified at start-up,
// filled once and read-only afterwards. Indices are 1-based (1 to 16).

#include <QString>
#include <array>
#include <cstdint>
#include <stdexcept>

#include "platform/platform.h"

namespace bramlex::discovery {

// What the probe learned about one drive.
struct TIdentifyDeviceData {
  QString Model;
  QString FW;
  QString SN;
  int64_t LBA = 0;
  int64_t SectorSize = 0;
  int64_t BusType = 0;
  int64_t MaximumSectorsTransfer = 0;
  bool RemovableMedia = false;
  uint8_t IsIDESlave = 0;
  bool SerialMissing = false;  // the drive gave no serial number: SN holds the placeholder shown instead

  bool operator==(const TIdentifyDeviceData&) const = default;
};

// One entry of the device table.
struct TDeviceTable {
  QString DevicePath;  // "\\.\PhysicalDrive" + N
  uint32_t DeviceNumber = 0;
  TIdentifyDeviceData IdentifyData;
  QString AssociatedPartitions;      // "C: D:", "sda1 sda2"; empty when none
  platform::DriveLocation Location;  // the system's name of the drive ("/dev/sdb") and its stable name

  bool operator==(const TDeviceTable&) const = default;
};

// Bus type the probe records when the adapter cannot be asked.
inline constexpr int64_t kBusTypeUnqueried = 201;

class DeviceTableArray {
 public:
  static constexpr int64_t kEntries = 16;
  static constexpr int64_t kMaxDevices = 15;

  // Entry `index`, 1 to 16; any other index is a programming error.
  TDeviceTable& operator[](int64_t index) { return entries_.at(Slot(index)); }
  const TDeviceTable& operator[](int64_t index) const { return entries_.at(Slot(index)); }

 private:
  static size_t Slot(int64_t index) {
    if (index < 1 || index > kEntries) {
      throw std::out_of_range("device table index " + std::to_string(index) + " outside 1 to 16");
    }
    return static_cast<size_t>(index - 1);
  }
  std::array<TDeviceTable, kEntries> entries_{};
};

}  // namespace bramlex::discovery
