/*
 * Pins the one-line text that DeviceDisplayName builds from a table entry. The fixture fills
 * single entries and switches to Russian settings, because the decimal comma in the size follows
 * them, and puts the earlier settings back after each test.
 */
#include "discovery/device_display_name.h"

#include <gtest/gtest.h>

#include "discovery/tests/test_text.h"

#include "common/user_locale.h"

namespace bramlex::discovery {
namespace {

using testing_text::U;

class DeviceDisplayNameTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUserLocale(QLocale(QLocale::Russian, QLocale::Russia)); }
  void TearDown() override { SetUserLocale(saved_); }
  TDeviceTable& Entry(int64_t index, uint32_t number, const QString& model, const QString& fw, int64_t lba,
                      int64_t sectorSize) {
    TDeviceTable& e = table[index];
    e.DeviceNumber = number;
    e.IdentifyData.Model = model;
    e.IdentifyData.FW = fw;
    e.IdentifyData.LBA = lba;
    e.IdentifyData.SectorSize = sectorSize;
    return e;
  }
  DeviceTableArray table;
  // Read while the fixture is constructed, before SetUp changes the settings.
  QLocale saved_ = UserLocale();
};

TEST_F(DeviceDisplayNameTest, ReadsNumberModelFirmwareSizeAndSectors) {
  // Index and drive number differ on purpose: the brackets show number 1, not index 2. The size is
  // 976773168 * 512 = 500107862016 bytes.
  Entry(2, 1, "WDC WD5000AAKS-00V1A0", "01.03B01", 976773168, 512);
  EXPECT_EQ(DeviceDisplayName(table, 2),
            QStringLiteral("[1]  WDC WD5000AAKS-00V1A0    01.03B01    [500,1 Гб]    (976773168 512-байт секторы)"));
}

TEST_F(DeviceDisplayNameTest, TrimsModelAndFirmwareAndShowsEmptyDevices) {
  // The character of code 0 is trimmed along with the blanks around it.
  Entry(1, 0, U(u" WDC WD5000AAKS\u0000 "), QStringLiteral(" 0000\t"), 0, 512);
  EXPECT_EQ(DeviceDisplayName(table, 1),
            QStringLiteral("[0]  WDC WD5000AAKS    0000    [0 байт]    (0 512-байт секторы)"));
}

TEST_F(DeviceDisplayNameTest, IndexOutsideOneToSixteenIsAnError) {
  for (int64_t index : {int64_t{-1}, int64_t{0}, int64_t{17}}) {
    EXPECT_THROW(DeviceDisplayName(table, index), std::out_of_range) << index;
  }
  EXPECT_NO_THROW(DeviceDisplayName(table, 16));
}

}  // namespace
}  // namespace bramlex::discovery
