#include "common/formatters.h"

#include <gtest/gtest.h>

#include "common/user_locale.h"

namespace bramlex {
namespace {

struct NumberCase {
  int64_t value;
  const char* text;
};

TEST(FormatThousands, GroupsFiveDigitsAndMoreOnly) {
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
  QLocale saved_ = UserLocale();
};

TEST_F(FormatSizeTest, RussianSettingsUnitThresholdsAndTruncation) {
  SetUserLocale(QLocale(QLocale::Russian, QLocale::Russia));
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
  EXPECT_EQ(FormatSize(99999).right(3), QString::fromUtf16(u" K\u0431"));
  EXPECT_EQ(FormatSize(9999999).right(3), QString::fromUtf16(u" M\u0431"));
  EXPECT_EQ(FormatSize(9999999999).right(3), QString::fromUtf16(u" \u0413\u0431"));
}

TEST_F(FormatSizeTest, EnglishSettingsUseAPoint) {
  SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(FormatSize(99999), QStringLiteral("99.99 Kб"));
  EXPECT_EQ(FormatSize(536870912), QStringLiteral("536.87 Mб"));
  EXPECT_EQ(FormatSize(4000787030016), QStringLiteral("4000.78 Гб"));
}

}  // namespace
}  // namespace bramlex
