#include "platform/linux/disk_claim.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include "platform/linux/testing/fake_sysfs.h"
#include "platform/testing/platform_printers.h"

namespace bramlex::platform::linuxbackend {
namespace {

using Kind = DriveHolder::Kind;

// Devices built on the parts of a disk (md on one partition, device-mapper on
// another and on the whole disk) are named from sysfs, a device-mapper one
// with its name; a free partition and the free disk are no holders. The
// numbers lie in the range kept for local use, which no device of this
// machine has, so that nothing here is mounted, swapped or opened.
TEST(DiskClaim, TheDevicesBuiltOnTheDisksPartsAreItsHolders) {
  testing::FakeSysfs t;
  t.Disk("sdx", 240, 0);
  t.Partition("sdx", "sdx1", 1, 240, 1, 2048, 32768);
  t.Partition("sdx", "sdx2", 2, 240, 2, 34816, 32768);
  t.Partition("sdx", "sdx3", 3, 240, 3, 67584, 32768);
  t.File("block/sdx/sdx1/holders/md0/dev", "9:0\n");
  t.File("block/sdx/sdx2/holders/dm-0/dev", "253:0\n");
  t.File("block/dm-0/dm/name", "vg-data\n");
  t.File("proc/swaps", "Filename\tType\tSize\tUsed\tPriority\n");
  const SysfsBlock sysfs(t.Root());
  EXPECT_EQ(UnmountedPartHolders(sysfs, "sdx", {}, makedev(240, 0), t.Root() + "/proc"),
            (std::vector<DriveHolder>{{"sdx1", false, Kind::Stacked, "md0"},
                                      {"sdx2", false, Kind::Stacked, "dm-0 (vg-data)"}}));

  t.File("block/sdx/holders/dm-1/dev", "253:1\n");
  EXPECT_EQ(UnmountedPartHolders(sysfs, "sdx", {}, makedev(240, 0), t.Root() + "/proc").back(),
            (DriveHolder{"sdx", true, Kind::Stacked, "dm-1"}));
}

}  // namespace
}  // namespace bramlex::platform::linuxbackend
