// The text helpers the reports share and the rows of the ATA attribute table.
#include <gtest/gtest.h>

#include "ata/smart_table.h"
#include "ata/testing/smart_data.h"
#include "drive_report/ata_smart_text.h"
#include "drive_report/report_text.h"

namespace bramlex::report {
namespace {

using ata::SmartAttributeTable;
using ata::testing::SmartData;

TEST(Padding, FillsUpToTheWidthAndLeavesLongerTextsAlone) {
  EXPECT_EQ(PadRight(QStringLiteral("9"), 3), QStringLiteral("9  "));
  EXPECT_EQ(PadLeft(QStringLiteral("98"), 5), QStringLiteral("   98"));
  EXPECT_EQ(PadRight(QStringLiteral("1234"), 3), QStringLiteral("1234"));
  EXPECT_EQ(PadLeft(QStringLiteral("123456"), 5), QStringLiteral("123456"));
  EXPECT_EQ(PadLeft(QString(), 2), QStringLiteral("  "));
}

TEST(SmartAttributeRow, ColumnsByPosition) {
  struct Case {
    ata::testing::SmartEntry entry;
    QString row;
  };
  const Case cases[] = {
      {{9, 98, 98, {0xD2, 0x04, 0, 0, 0, 0}},
       QStringLiteral(" 9    09  Power-on time                     98       98              1234")},
      {{194, 100, 253, {0x28, 0x00, 0x0F, 0x00, 0x3C, 0x00}},
       QStringLiteral(" 194  C2  HDA Temperature                  100      253      257699020840  (40 градус.) ")},
      {{190, 60, 45, {0x28, 0, 0, 0, 0, 0}},
       QStringLiteral(" 190  BE  Airflow Temperature               60       45                40")},
      {{170, 100, 100, {0, 0, 0, 0, 0, 0}},
       QStringLiteral(" 170  AA  Неизвестно                          100      100                 0")},
      {{5, 255, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
       QStringLiteral(" 5    05  Reallocated sectors count        255        0   281474976710655")},
  };
  for (const Case& c : cases) {
    const auto table = SmartAttributeTable(SmartData({c.entry}));
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(SmartAttributeRow(table[0]), c.row);
  }
}

TEST(SmartAttributeRow, HeaderWordsStandOverTheirColumns) {
  const QString header = SmartTableHeader();
  const QString row = SmartAttributeRow(SmartAttributeTable(SmartData({{194, 98, 97, {40, 0, 0, 0, 0, 0}}}))[0]);
  EXPECT_EQ(header.size(), 85);
  EXPECT_EQ(SmartTableRule(), QString(88, QLatin1Char('-')));
  EXPECT_EQ(header.indexOf(QStringLiteral("Атрибут")), 10);
  EXPECT_EQ(row.indexOf(QStringLiteral("HDA")), 10);
  EXPECT_EQ(header.indexOf(QStringLiteral("Текущий")) + 6, 45);
  EXPECT_EQ(row.indexOf(QStringLiteral("98")) + 1, 45);
  EXPECT_EQ(header.indexOf(QStringLiteral("Худший")) + 5, 54);
  EXPECT_EQ(row.indexOf(QStringLiteral("97")) + 1, 54);
  EXPECT_EQ(header.indexOf(QStringLiteral("Примечание")), 75);
  EXPECT_EQ(row.indexOf(QLatin1Char('(')), 75);
}

TEST(SmartAttributeJson, CarriesTheRowsValuesWithThresholdAndKind) {
  auto table = SmartAttributeTable(SmartData({{5, 100, 99, {3, 0, 0, 0, 0, 0}}}));
  ASSERT_EQ(table.size(), 1u);
  Json json = SmartAttributeJson(table[0]);
  EXPECT_EQ(json.at("threshold"), Json());
  EXPECT_EQ(json.at("name").get<QString>(), "Reallocated sectors count");
  EXPECT_EQ(json.at("raw").get<int64_t>(), 3);
  EXPECT_TRUE(json.at("prefailure").get<bool>());
  ata::AtaDataBlock thresholds{};
  thresholds[2 + 12] = 5;  // the second entry names the attribute
  thresholds[2 + 12 + 1] = 36;
  ata::ApplyThresholds(table, thresholds);
  json = SmartAttributeJson(table[0]);
  EXPECT_EQ(json.at("threshold").get<int64_t>(), 36);
}

}  // namespace
}  // namespace bramlex::report
