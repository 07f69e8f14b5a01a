/*
 * Checks that ReadLayout zero-fills what a short buffer lacks and that WriteLayout puts fields at
 * their packed offsets.
 */
#include <gtest/gtest.h>

#include "platform/win_structs.h"

namespace bramlex::platform {
namespace {

TEST(WinStructs, ReadLayoutStopsAtTheEndOfTheBuffer) {
  const std::array<uint8_t, 6> bytes{1, 0, 0, 0, 2, 0};
  const auto number = ReadLayout<STORAGE_DEVICE_NUMBER>(bytes);
  EXPECT_EQ(number.DeviceType, 1u);
  EXPECT_EQ(number.DeviceNumber, 2u);  // the two missing bytes read as zero
  EXPECT_EQ(number.PartitionNumber, 0u);
  // Offset 100 lies beyond the six bytes, so nothing is copied and the value stays zero.
  EXPECT_EQ(ReadLayout<STORAGE_DEVICE_NUMBER>(bytes, 100).DeviceType, 0u);
}

TEST(WinStructs, WriteLayoutPlacesFieldsAtTheirOffsets) {
  std::array<uint8_t, 33> bytes{};
  SENDCMDINPARAMS in{};
  in.cBufferSize = 512;
  in.irDriveRegs.bCommandReg = 0xEC;
  in.bDriveNumber = 1;
  WriteLayout<SENDCMDINPARAMS>(bytes, in);
  EXPECT_EQ(bytes[1], 2);      // 512 little endian
  // irDriveRegs starts at 4 and bCommandReg is its seventh byte: 4 + 6 = 10.
  EXPECT_EQ(bytes[10], 0xEC);  // bCommandReg
  EXPECT_EQ(bytes[12], 1);     // bDriveNumber
}

}  // namespace
}  // namespace bramlex::platform
