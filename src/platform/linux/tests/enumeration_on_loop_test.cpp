// The start-up's walk over the drives, on loop devices through the Linux backend.

#include <gtest/gtest.h>

#include "common/testing/recording_views.h"
#include "discovery/enumeration.h"
#include "discovery/session.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/testing/loop_device.h"
#include "platform/win_structs.h"

namespace bramlex::platform::linuxbackend {
namespace {

// The order of the setting decides the numbers: `blank` comes first and becomes drive 0,
// `formatted` becomes drive 1. The two disks differ in size, sector size and mounted file system,
// so facts that landed in the wrong entry would fail the checks.
TEST(EnumerationOnLoopDevices, ListsTheSettingsDrivesWithTheirFactsAndVolumes) {
  const std::string reason = testing::LoopDevicesUnavailable();
  if (!reason.empty()) GTEST_SKIP() << reason;
  testing::LoopDevice blank(64 << 20), formatted(96 << 20, testing::LoopOptions{4096});
  ASSERT_TRUE(blank.ok() && formatted.ok());
  ASSERT_TRUE(testing::MakeExt4(formatted.path()));
  testing::TempMount mounted(formatted.path(), "ext4");
  ASSERT_TRUE(mounted.ok());
  testing::DrivesSetting setting({blank.path(), formatted.path()});
  LinuxPlatform platform;

  bramlex::testing::LogHarness harness;
  bramlex::testing::ThrowingErrorBoxes errors;
  discovery::Session session(platform, harness.logs, errors);
  discovery::EnumerateDevices(session);

  ASSERT_EQ(session.DeviceCount, 2);
  // The table is read from index 1, while drive numbers start at 0: entry 1 is PhysicalDrive0 and
  // entry 2 has DeviceNumber 1.
  const auto& first = session.DeviceTable[1];
  EXPECT_EQ(first.DevicePath, "\\\\.\\PhysicalDrive0");
  // The sector count is in the disk's own sectors: 64 MiB / 512 = 131072 here, and 96 MiB / 4096 =
  // 24576 for the second disk.
  EXPECT_EQ(first.IdentifyData.LBA, (64 << 20) / 512);
  EXPECT_EQ(first.IdentifyData.SectorSize, 512);
  EXPECT_EQ(first.IdentifyData.BusType, BusTypeFileBackedVirtual);
  EXPECT_EQ(first.IdentifyData.SN, "000000");
  EXPECT_EQ(first.IdentifyData.IsIDESlave, 0);
  EXPECT_EQ(first.AssociatedPartitions, "");
  const auto& second = session.DeviceTable[2];
  EXPECT_EQ(second.DeviceNumber, 1u);
  EXPECT_EQ(second.IdentifyData.LBA, (96 << 20) / 4096);
  EXPECT_EQ(second.IdentifyData.SectorSize, 4096);
  EXPECT_EQ(second.AssociatedPartitions, formatted.name());
}

}  // namespace
}  // namespace bramlex::platform::linuxbackend
