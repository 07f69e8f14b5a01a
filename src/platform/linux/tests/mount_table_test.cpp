/*
 * Parses one sample of mountinfo text and checks what comes out: the fields, the flags and device
 * options for mounting an entry again, and the block devices behind it. The tests are independent
 * but parse the same text and pick entries by index.
 */
#include "platform/linux/mount_table.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/sysmacros.h>

namespace bramlex::platform::linuxbackend {
namespace {

// The malformed row gives no entry, so six lines become five entries and proc is entries[4]. A row
// added higher up shifts the indices the tests use.
const QByteArray kMountInfo =
    "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,errors=remount-ro\n"
    "35 22 7:3 / /mnt/my\\040disk rw,nosuid,nodev,noatime shared:9 master:2 - ext4 /dev/loop3 rw\n"
    "36 22 7:3 /photos /srv/photos ro,relatime - ext4 /dev/loop3 rw,seclabel\n"
    "40 22 0:52 /@home /home rw,relatime - btrfs /dev/loop4 rw,space_cache=v2,subvolid=257,subvol=/@home\n"
    "garbage line\n"
    "41 22 0:25 / /proc rw,nosuid - proc proc rw\n";

TEST(MountTable, ParsesMountInfoWithEscapesAndOptionalFields) {
  const auto entries = ParseMountInfo(kMountInfo);
  ASSERT_EQ(entries.size(), 5u);
  const MountEntry& disk = entries[1];
  EXPECT_EQ(disk.id, 35);
  EXPECT_EQ(disk.parentId, 22);
  EXPECT_EQ(disk.dev, makedev(7, 3));
  EXPECT_EQ(disk.mountPoint, "/mnt/my disk");
  EXPECT_EQ(disk.fsType, "ext4");
  EXPECT_EQ(disk.superOptions, "rw");
  EXPECT_EQ(entries[2].root, "/photos");
  EXPECT_EQ(entries[3].fsType, "btrfs");
  EXPECT_EQ(entries[3].dev, makedev(0, 52));
}

TEST(MountTable, MountsAgainWithTheOptionsTheyHad) {
  const auto entries = ParseMountInfo(kMountInfo);
  EXPECT_EQ(MountPointFlags(entries[1]), static_cast<unsigned long>(MS_NOSUID | MS_NODEV | MS_NOATIME));
  // MS_RDONLY comes from the mount's own "ro"; the superblock options at the end of the same row
  // say "rw".
  EXPECT_EQ(MountPointFlags(entries[2]), static_cast<unsigned long>(MS_RDONLY | MS_RELATIME));
  EXPECT_EQ(DeviceMountOptions(entries[1]), "rw");
  EXPECT_EQ(DeviceMountOptions(entries[2]), "rw");  // seclabel is only shown
  EXPECT_EQ(DeviceMountOptions(entries[0]), "rw,errors=remount-ro");
  EXPECT_EQ(DeviceMountOptions(entries[3]), "rw,space_cache=v2,subvolid=257,subvol=/@home");
}

TEST(MountTable, BlockDevicesOfAMountAreItsOwnNumberUnlessAnonymous) {
  const auto entries = ParseMountInfo(kMountInfo);
  // 7:3 is returned as it stands, while proc's 0:25 has the anonymous major 0 and gives an empty
  // list.
  EXPECT_EQ(BlockDevicesOfMount(entries[1]), std::vector<dev_t>{makedev(7, 3)});
  EXPECT_TRUE(BlockDevicesOfMount(entries[4]).empty());  // proc
}

}  // namespace
}  // namespace bramlex::platform::linuxbackend
