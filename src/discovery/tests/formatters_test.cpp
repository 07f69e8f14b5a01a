/*
 * Pins the texts made from numbers: grouped digits, sizes with their units, and the display line
 * that contains a size. Expected values sit right at the thresholds where the form changes. The
 * size and display tests change the user's locale, so their fixtures save it first and restore it
 * afterwards; the grouping test leaves it alone.
 */
#include "discovery/formatters.h"

#include <gtest/gtest.h>

#include "discovery/tests/test_text.h"

#include "common/user_locale.h"

namespace bramlex::discovery {
namespace {

using testing_text::U;

struct NumberCase {
  int64_t value;
  const char* text;
};

TEST(FormatThousands, GroupsFiveDigitsAndMoreOnly) {
  // Grouping starts at five digits: 9999 stays bare, 10000 gets a comma.
  const NumberCase cases[] = {
      {0, "0"},
      {999, "999"},
      {1234, "1234"},
      {9999, "9999"},
      {10000, "10,000"},
      {12345, "12,345"},
      {123456, "123,456"},
      {1048576, "1,048,576"},
      {10240000, "10,240,000"},
      {976773168, "976,773,168"},
      {INT64_MAX, "9,223,372,036,854,775,807"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatThousands(c.value), QString::fromUtf8(c.text)) << c.value;
}

class FormatSizeTest : public ::testing::Test {
 protected:
  void TearDown() override { SetUserLocale(saved_); }
  // Initialised with the fixture, hence before a test or SetUp can change the settings.
  QLocale saved_ = UserLocale();
};

TEST_F(FormatSizeTest, RussianSettingsUnitThresholdsAndTruncation) {
  SetUserLocale(QLocale(QLocale::Russian, QLocale::Russia));
  // Units are powers of 1000 and the unit changes at 99999, 9999999 and 9999999999 bytes. Two
  // decimals are cut, not rounded: 99999 / 1000 = 99.999 gives 99,99. Closing zeros vanish, so
  // 500.10 reads 500,1 and 1000.00 reads 1000. Above the last threshold the unit stays, as in
  // 4000,78.
  const NumberCase cases[] = {
      {0, "0 байт"},           {99998, "99998 байт"},      {99999, "99,99 Kб"},           {1000000, "1000 Kб"},
      {1234569, "1234,56 Kб"},  // truncated, not rounded
      {9999998, "9999,99 Kб"}, {9999999, "9,99 Mб"},       {536870912, "536,87 Mб"},      {9999999998, "9999,99 Mб"},
      {9999999999, "9,99 Гб"}, {500107862016, "500,1 Гб"}, {4000787030016, "4000,78 Гб"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSize(c.value), QString::fromUtf8(c.text)) << c.value;
}

TEST_F(FormatSizeTest, UnitsAreLatinKAndMWithCyrillicBe) {
  SetUserLocale(QLocale(QLocale::Russian, QLocale::Russia));
  // Latin and Cyrillic letters look alike here, so the code of the second letter is spelled out.
  EXPECT_EQ(FormatSize(99999).right(3), U(u" K\u0431"));
  EXPECT_EQ(FormatSize(9999999).right(3), U(u" M\u0431"));
  EXPECT_EQ(FormatSize(9999999999).right(3), U(u" \u0413\u0431"));
}

TEST_F(FormatSizeTest, EnglishSettingsUseAPoint) {
  SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  // Only the decimal sign follows the settings; the unit texts stay the same.
  EXPECT_EQ(FormatSize(99999), QStringLiteral("99.99 Kб"));
  EXPECT_EQ(FormatSize(536870912), QStringLiteral("536.87 Mб"));
  EXPECT_EQ(FormatSize(4000787030016), QStringLiteral("4000.78 Гб"));
}

// Inherits the saved locale and its restoring TearDown, and adds just the Russian settings.
class DeviceDisplayNameTest : public FormatSizeTest {
 protected:
  void SetUp() override { SetUserLocale(QLocale(QLocale::Russian, QLocale::Russia)); }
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
};

TEST_F(DeviceDisplayNameTest, ReadsNumberModelFirmwareSizeAndSectors) {
  Entry(2, 1, "WDC WD5000AAKS-00V1A0", "01.03B01", 976773168, 512);
  EXPECT_EQ(DeviceDisplayName(table, 2),
            QStringLiteral("[1]  WDC WD5000AAKS-00V1A0    01.03B01    [500,1 Гб]    (976773168 512-байт секторы)"));
}

TEST_F(DeviceDisplayNameTest, TrimsModelAndFirmwareAndShowsEmptyDevices) {
  // No sectors give a size of 0 bytes, and the line still keeps all its parts.
  Entry(1, 0, U(u" WDC WD5000AAKS\u0000 "), QStringLiteral(" 0000\t"), 0, 512);
  EXPECT_EQ(DeviceDisplayName(table, 1),
            QStringLiteral("[0]  WDC WD5000AAKS    0000    [0 байт]    (0 512-байт секторы)"));
}

TEST_F(DeviceDisplayNameTest, IndexOutsideOneToSixteenIsAnError) {
  for (int64_t index : {int64_t{-1}, int64_t{0}, int64_t{17}}) {
    EXPECT_THROW(DeviceDisplayName(table, index), std::out_of_range) << index;
  }
  // Index 16 is the last valid one, even with an entry nobody filled.
  EXPECT_NO_THROW(DeviceDisplayName(table, 16));
}

}  // namespace
}  // namespace bramlex::discovery
