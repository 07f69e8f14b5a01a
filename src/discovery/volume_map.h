#pragma once
// The volume map: which lettered volumes (C:, D: ...) live on which physical
// drive. It keeps nothing: every call asks the platform afresh and closes
// every handle it opens before it returns.

#include <QString>
#include <array>
#include <cstdint>
#include <functional>

#include "platform/platform.h"

namespace bramlex::discovery {

struct Session;

// Where one volume lives. All zero and false when it could not be opened or asked.
struct TVolumeDeviceNumber {
  bool Found = false;
  uint32_t DeviceType = 0;
  uint32_t DeviceNumber = 0;
  uint32_t PartitionNumber = 0;

  bool operator==(const TVolumeDeviceNumber&) const = default;
};

// Slot k holds the k-th lettered root as "C:" (no backslash); the slots after
// the last root are empty.
using VolumeList = std::array<QString, 128>;

VolumeList ListVolumes(platform::Platform& platform);

// Asks on which physical drive and partition `volume` ("C:") lives. Never
// fails; a failure leaves `info.Found` false.
void QueryVolumeDevice(platform::Platform& platform, const QString& volume, TVolumeDeviceNumber& info);

// The debug line of a volume that could be asked:
// "Найдено разделов C:      Тип устройства: 7   № устройства: 0   Раздел: 1".
QString VolumeFoundLine(const QString& volume, const TVolumeDeviceNumber& info);

// What a volume scan tells as it goes; either may be left empty.
struct VolumeScanSteps {
  std::function<void(const QString& line)> step;  // "Поиск разделов...", "Готово." and the like
  std::function<void(const QString& volume, const TVolumeDeviceNumber& info)> found;  // each volume that answered
};

// Walks the volume list in order, asks each volume where it lives and hands
// every disk volume of physical drive `diskNumber` to `take` as soon as it is
// found. Stops and returns false when `take` returns false; true otherwise.
bool ScanDiskVolumes(platform::Platform& platform, int64_t diskNumber, const VolumeScanSteps& steps,
                     const std::function<bool(const QString& volume)>& take);

// The lettered disk volumes of physical drive `diskNumber` in the order of the
// volume list, separated by one blank ("C: E:"); empty when it has none.
// In debug mode the scan writes its progress to the format log.
QString DiskPartitionsText(Session& session, int64_t diskNumber);

}  // namespace bramlex::discovery
