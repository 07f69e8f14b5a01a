#include "platform/device_paths.h"

namespace bramlex::platform {
namespace {

QString DevicePrefix() { return QStringLiteral("\\\\.\\"); }
QString DrivePrefix() { return DevicePrefix() + QStringLiteral("PhysicalDrive"); }

bool IsDriveNumber(const QString& text) {
  if (text.isEmpty() || text.size() > 3) return false;
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  return true;
}

}  // namespace

QString DrivePath(uint32_t driveNumber) { return DrivePrefix() + QString::number(driveNumber); }

QString VolumePath(const QString& volumeName) { return DevicePrefix() + volumeName; }

DevicePath ParseDevicePath(const QString& path) {
  DevicePath parsed;
  if (path.startsWith(DrivePrefix())) {
    const QString number = path.mid(DrivePrefix().size());
    if (IsDriveNumber(number)) {
      parsed.kind = DevicePath::Kind::Drive;
      parsed.driveNumber = number.toUInt();
    }
    return parsed;
  }
  if (path.startsWith(DevicePrefix())) {
    parsed.kind = DevicePath::Kind::Volume;
    parsed.volumeName = path.mid(DevicePrefix().size());
  }
  return parsed;
}

}  // namespace bramlex::platform
