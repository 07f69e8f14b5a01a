#include "platform/drive_replies.h"

#include <gtest/gtest.h>

namespace bramlex::platform {
namespace {

TEST(DiskGeometry, WholeCylindersOf255HeadsAnd63SectorsATrack) {
  struct Case {
    int64_t length;
    uint32_t bytesPerSector;
    int64_t cylinders;
  };
  const Case cases[] = {
      {500107862016, 512, 60801},    // a 500 GB disk as fdisk shows it
      {4000787030016, 4096, 60800},  // 4 TB of 4096-byte sectors
      {255 * 63 * 512 - 512, 512, 0},
      {255 * 63 * 512, 512, 1},
      {1 << 20, 0, 0},  // no sector size: no cylinders, and no division by zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const DISK_GEOMETRY g = DiskGeometry(c.length, c.bytesPerSector, false);
    EXPECT_EQ(g.Cylinders, c.cylinders);
    EXPECT_EQ(g.TracksPerCylinder, 255u);
    EXPECT_EQ(g.SectorsPerTrack, 63u);
    EXPECT_EQ(g.BytesPerSector, c.bytesPerSector);
  }
  EXPECT_EQ(DiskGeometry(1 << 20, 512, false).MediaType, FixedMedia);
  EXPECT_EQ(DiskGeometry(1 << 20, 512, true).MediaType, RemovableMedia);
}

}  // namespace
}  // namespace bramlex::platform
