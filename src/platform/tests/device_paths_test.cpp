#include "platform/device_paths.h"

#include <gtest/gtest.h>

namespace bramlex::platform {
namespace {

TEST(DevicePaths, NamesDrivesAndVolumesAsTheProgramOpensThem) {
  EXPECT_EQ(DrivePath(0), QStringLiteral("\\\\.\\PhysicalDrive0"));
  EXPECT_EQ(DrivePath(255), QStringLiteral("\\\\.\\PhysicalDrive255"));
  EXPECT_EQ(VolumePath(QStringLiteral("C:")), QStringLiteral("\\\\.\\C:"));
  EXPECT_EQ(VolumePath(QStringLiteral("sdb1")), QStringLiteral("\\\\.\\sdb1"));
}

// A path that does not name a drive exactly must never open one: a slip in
// the number would open, and later write, another disk.
TEST(DevicePaths, ParsingOpensOnlyTheDriveThePathNames) {
  using Kind = DevicePath::Kind;
  struct Case {
    QString path;
    Kind kind;
    uint32_t driveNumber;
    QString volumeName;
  };
  const Case cases[] = {
      {QStringLiteral("\\\\.\\PhysicalDrive0"), Kind::Drive, 0, {}},
      {QStringLiteral("\\\\.\\PhysicalDrive7"), Kind::Drive, 7, {}},
      {QStringLiteral("\\\\.\\PhysicalDrive255"), Kind::Drive, 255, {}},
      {QStringLiteral("\\\\.\\PhysicalDrive999"), Kind::Drive, 999, {}},
      {QStringLiteral("\\\\.\\PhysicalDrive"), Kind::None, 0, {}},
      {QStringLiteral("\\\\.\\PhysicalDrive1000"), Kind::None, 0, {}},
      {QStringLiteral("\\\\.\\PhysicalDrive1x"), Kind::None, 0, {}},
      {QStringLiteral("\\\\.\\PhysicalDrive 1"), Kind::None, 0, {}},
      {QStringLiteral("\\\\.\\PhysicalDrive+1"), Kind::None, 0, {}},
      {QStringLiteral("\\\\.\\PhysicalDrive-1"), Kind::None, 0, {}},
      {QStringLiteral("\\\\.\\PhysicalDrive") + QChar(0x0661), Kind::None, 0, {}},  // ARABIC-INDIC DIGIT ONE
      {QStringLiteral("\\\\.\\physicaldrive1"), Kind::Volume, 0, QStringLiteral("physicaldrive1")},
      {QStringLiteral("\\\\.\\C:"), Kind::Volume, 0, QStringLiteral("C:")},
      {QStringLiteral("\\\\.\\sdb1"), Kind::Volume, 0, QStringLiteral("sdb1")},
      {QStringLiteral("C:\\"), Kind::None, 0, {}},
      {QStringLiteral("/dev/sda"), Kind::None, 0, {}},
      {QString(), Kind::None, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const DevicePath parsed = ParseDevicePath(c.path);
    EXPECT_EQ(parsed.kind, c.kind);
    EXPECT_EQ(parsed.driveNumber, c.driveNumber);
    EXPECT_EQ(parsed.volumeName, c.volumeName);
  }
  for (uint32_t n = 0; n <= 255; ++n) EXPECT_EQ(ParseDevicePath(DrivePath(n)).driveNumber, n);
}

}  // namespace
}  // namespace bramlex::platform
