#include "discovery/enumeration.h"

#include "discovery/probe.h"
#include "discovery/session.h"
#include "discovery/volume_map.h"
#include "platform/device_paths.h"

namespace bramlex::discovery {

void EnumerateDevices(Session& session) {
  platform::Platform& platform = session.platform;
  Logs& logs = session.logs;
  uint8_t number = 0;
  while (session.DeviceCount < DeviceTableArray::kMaxDevices) {
    const QString path = platform::DrivePath(number);
    logs.AddDebugLog(QStringLiteral("Попытка устройства ") + path);
    const platform::Handle handle = platform.CreateFile(path, platform::kGenericRead, platform::kShareReadWrite);
    if (handle == platform::kInvalidHandle) {
      logs.AddDebugLog(QStringLiteral("Недопустимый дескриптор, пропускается"));
    } else {
      logs.AddDebugLog(QStringLiteral("Определение устройства..."));
      TIdentifyDeviceData identity;
      bool identified = false;
      try {
        identified = ProbeDevice(session, handle, identity) == kProbeSucceeded;
      } catch (...) {
        // An error box that does not end the program leaves no handle behind.
        platform.CloseHandle(handle);
        throw;
      }
      logs.AddDebugLog(QStringLiteral("Готово. Статус = ") + (identified ? QStringLiteral("-1") : QStringLiteral("0")) +
                       QStringLiteral("; ") + identity.Model + QStringLiteral("  ") + identity.SN);
      logs.AddDebugLog(QStringLiteral("Получение сведений о разделе..."));
      const QString partitions = DiskPartitionsText(session, number);
      logs.AddDebugLog(QStringLiteral("Разделы: ") + partitions);
      if (identified) {
        session.DeviceCount += 1;
        TDeviceTable& entry = session.DeviceTable[session.DeviceCount];
        entry = TDeviceTable{};
        entry.DevicePath = path;
        entry.DeviceNumber = number;
        entry.IdentifyData = identity;
        entry.AssociatedPartitions = partitions;
        entry.Location = platform.LocateDrive(number);
      }
      platform.CloseHandle(handle);
    }
    if (number == 255) break;
    ++number;
  }
}

}  // namespace bramlex::discovery
