// The start-up's walk over the drives, on loop devices through the Linux backend.

#include <gtest/gtest.h>

#include "common/testing/recording_views.h"
#include "discovery/enumeration.h"
#include "discovery/session.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/testing/loop_device.h"
#include "platform/win_structs.h"

namespace bramlex::discovery {
namespace {

namespace rig = platform::linuxbackend::testing;

TEST(EnumerationOnLoopDevices, ListsTheSettingsDrivesWithTheirFactsAndVolumes) {
  const std::string reason = rig::LoopDevicesUnavailable();
  // Skips with the rig's reason where loop devices cannot be had, so such a machine does not count
  // as a failure.
  if (!reason.empty()) GTEST_SKIP() << reason;
  rig::LoopDevice blank(64 << 20), formatted(96 << 20, rig::LoopOptions{4096});
  ASSERT_TRUE(blank.ok() && formatted.ok());
  // The file system has to exist before it can be mounted, and the mount stands before the walk
  // that looks for volumes.
  ASSERT_TRUE(rig::MakeExt4(formatted.path()));
  rig::TempMount mounted(formatted.path(), "ext4");
  ASSERT_TRUE(mounted.ok());
  // The order of the paths gives the drive numbers: the blank device becomes drive 0 at index 1,
  // the formatted one drive 1 at index 2.
  rig::DrivesSetting setting({blank.path(), formatted.path()});
  platform::linuxbackend::LinuxPlatform machine;

  bramlex::testing::LogHarness harness;
  bramlex::testing::ThrowingErrorBoxes errors;
  Session session(machine, harness.logs, errors);
  EnumerateDevices(session);

  ASSERT_EQ(session.DeviceCount, 2);
  const auto& first = session.DeviceTable[1];
  EXPECT_EQ(first.DevicePath, "\\\\.\\PhysicalDrive0");
  // 67108864 bytes / 512 = 131072 sectors.
  EXPECT_EQ(first.IdentifyData.LBA, (64 << 20) / 512);
  EXPECT_EQ(first.IdentifyData.SectorSize, 512);
  EXPECT_EQ(first.IdentifyData.BusType, platform::BusTypeFileBackedVirtual);
  EXPECT_EQ(first.IdentifyData.SN, "000000");
  EXPECT_EQ(first.IdentifyData.IsIDESlave, 0);
  EXPECT_EQ(first.AssociatedPartitions, "");
  const auto& second = session.DeviceTable[2];
  EXPECT_EQ(second.DeviceNumber, 1u);
  // Counted in the device's own sectors: 100663296 / 4096 = 24576, where 512-byte counting would
  // give 196608.
  EXPECT_EQ(second.IdentifyData.LBA, (96 << 20) / 4096);
  EXPECT_EQ(second.IdentifyData.SectorSize, 4096);
  EXPECT_EQ(second.AssociatedPartitions, formatted.name());
}

}  // namespace
}  // namespace bramlex::discovery
