#pragma once
// The names under which the program opens devices: "\\.\PhysicalDriveN" for
// physical drive N and "\\.\<volume>" for a volume ("\\.\C:", "\\.\sdb1").

#include <QString>
#include <cstdint>
#include <optional>

namespace bramlex::platform {

QString DrivePath(uint32_t driveNumber);
QString VolumePath(const QString& volumeName);

// What a path passed to CreateFile names. A drive number has one to three
// decimal digits; anything else after the drive prefix names nothing.
struct DevicePath {
  enum class Kind { None, Drive, Volume };
  Kind kind = Kind::None;
  uint32_t driveNumber = 0;  // for a drive
  QString volumeName;        // for a volume: the text after "\\.\", not checked further
};
DevicePath ParseDevicePath(const QString& path);

}  // namespace bramlex::platform
