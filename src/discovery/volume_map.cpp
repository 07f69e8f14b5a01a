#include "discovery/volume_map.h"

#include "discovery/session.h"
#include "platform/device_paths.h"
#include "platform/text_trim.h"
#include "platform/win_structs.h"

namespace bramlex::discovery {
namespace {

constexpr uint32_t kDriveStringsCapacity = 1024;
constexpr uint32_t kDeviceNumberReplySize = 1024;

}  // namespace

VolumeList ListVolumes(platform::Platform& platform) {
  VolumeList volumes{};
  std::array<char16_t, kDriveStringsCapacity> buffer{};
  const uint32_t length = platform.GetLogicalDriveStrings(kDriveStringsCapacity, buffer.data());
  if (length == 0 || length >= kDriveStringsCapacity) return volumes;

  size_t slot = 0;
  size_t position = 0;
  while (position <= length && buffer[position] != u'\0' && slot < volumes.size()) {
    size_t end = position;
    while (end < buffer.size() && buffer[end] != u'\0') ++end;
    QString root = QString::fromUtf16(buffer.data() + position, static_cast<qsizetype>(end - position));
    position = end + 1;
    if (root.endsWith(QLatin1Char('\\'))) root.chop(1);
    volumes[slot++] = root;
  }
  return volumes;
}

void QueryVolumeDevice(platform::Platform& platform, const QString& volume, TVolumeDeviceNumber& info) {
  info = TVolumeDeviceNumber{};
  const platform::Handle handle =
      platform.CreateFile(platform::VolumePath(volume), platform::kAccessNone, platform::kShareReadWrite);
  if (handle == platform::kInvalidHandle) return;

  std::array<uint8_t, kDeviceNumberReplySize> reply{};
  uint32_t returned = 0;
  if (platform.DeviceIoControl(handle, platform::IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, reply.data(),
                               kDeviceNumberReplySize, &returned)) {
    const auto number = platform::ReadLayout<platform::STORAGE_DEVICE_NUMBER>(reply);
    info.Found = true;
    info.DeviceType = number.DeviceType;
    info.DeviceNumber = number.DeviceNumber;
    info.PartitionNumber = number.PartitionNumber;
  }
  platform.CloseHandle(handle);
}

QString VolumeFoundLine(const QString& volume, const TVolumeDeviceNumber& info) {
  return QStringLiteral("Найдено разделов ") + volume + QStringLiteral("   ") + QStringLiteral("   Тип устройства: ") +
         QString::number(info.DeviceType) + QStringLiteral("   № устройства: ") + QString::number(info.DeviceNumber) +
         QStringLiteral("   Раздел: ") + QString::number(info.PartitionNumber);
}

bool ScanDiskVolumes(platform::Platform& platform, int64_t diskNumber, const VolumeScanSteps& steps,
                     const std::function<bool(const QString& volume)>& take) {
  const auto step = [&](const QString& line) {
    if (steps.step) steps.step(line);
  };
  step(QStringLiteral("Поиск разделов..."));
  const VolumeList volumes = ListVolumes(platform);
  step(QStringLiteral("Готово."));

  for (const QString& volume : volumes) {
    if (volume.isEmpty()) continue;
    step(QStringLiteral("Получение данных устройства..."));
    TVolumeDeviceNumber info;
    QueryVolumeDevice(platform, volume, info);
    step(QStringLiteral("Готово."));
    if (!info.Found) continue;
    if (steps.found) steps.found(volume, info);
    const bool onDisk =
        static_cast<int64_t>(info.DeviceNumber) == diskNumber && info.DeviceType == platform::FILE_DEVICE_DISK;
    if (onDisk && !take(volume)) return false;
  }
  return true;
}

QString DiskPartitionsText(Session& session, int64_t diskNumber) {
  Logs& logs = session.logs;
  QString result;
  VolumeScanSteps steps;
  steps.step = [&](const QString& line) {
    if (logs.DebugMode) logs.AddFormatLog(line);
  };
  steps.found = [&](const QString& volume, const TVolumeDeviceNumber& info) {
    logs.AddDebugLog(VolumeFoundLine(volume, info));
  };
  ScanDiskVolumes(session.platform, diskNumber, steps, [&](const QString& volume) {
    result += volume + QLatin1Char(' ');
    return true;
  });
  return platform::TrimLowCodes(result);
}

}  // namespace bramlex::discovery
