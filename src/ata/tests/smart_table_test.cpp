#include <gtest/gtest.h>

#include "ata/smart_attribute_names.h"
#include "ata/smart_table.h"
#include "smart_data.h"

namespace bramlex::ata {
namespace {

using testing::SmartData;

TEST(SmartAttributeName, NamedEntriesFillTheColumnAndUnnamedOnesAreWider) {
  struct Case {
    uint8_t id;
    QString name;
  };
  const Case cases[] = {
      {1, QStringLiteral("Read error rate           ")},
      {192, QStringLiteral("Power-off retract count   ")},
      {228, QStringLiteral("Power-off retract count   ")},
      {200, QStringLiteral("Write error rate at preamp")},
      {221, QStringLiteral("G-Sensor shock conuter    ")},
      {233, QStringLiteral("Media Wearout Indicator   ")},
      {14, QStringLiteral("Неизвестно                   ")},
      {170, QStringLiteral("Неизвестно                   ")},
      {255, QStringLiteral("Неизвестно                   ")},
  };
  for (const Case& c : cases) EXPECT_EQ(SmartAttributeName(c.id), c.name) << int(c.id);

  int named = 0;
  for (const QString& name : SmartAttributeNames()) {
    if (name.isEmpty()) continue;
    ++named;
    EXPECT_EQ(name.size(), kSmartNameWidth) << name.toStdString();
  }
  EXPECT_EQ(named, 54);
}

TEST(Padding, FillsUpToTheWidthAndLeavesLongerTextsAlone) {
  EXPECT_EQ(PadRight(QStringLiteral("9"), 3), QStringLiteral("9  "));
  EXPECT_EQ(PadLeft(QStringLiteral("98"), 5), QStringLiteral("   98"));
  EXPECT_EQ(PadRight(QStringLiteral("1234"), 3), QStringLiteral("1234"));
  EXPECT_EQ(PadLeft(QStringLiteral("123456"), 5), QStringLiteral("123456"));
  EXPECT_EQ(PadLeft(QString(), 2), QStringLiteral("  "));
}

TEST(SmartAttributeRow, ColumnsByPosition) {
  struct Case {
    testing::SmartEntry entry;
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

TEST(SmartAttributeTable, StopsAtTheFirstEmptySlot) {
  const AtaDataBlock data = SmartData({{1, 100, 100, {1}}, {5, 100, 100, {2}}, {9, 90, 90, {3}}, {0, 1, 1, {4}},
                                       {12, 100, 100, {5}}});
  const auto table = SmartAttributeTable(data);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0], (SmartAttribute{1, 100, 100, 1, 1}));
  EXPECT_EQ(table[2], (SmartAttribute{9, 90, 90, 3, 3}));
}

TEST(SmartAttributeTable, ReadsThirtyEntriesAndNothingBeyond) {
  AtaDataBlock data;
  data.fill(0xC2);  // every id non-zero, also past the thirtieth entry
  const auto table = SmartAttributeTable(data);
  ASSERT_EQ(table.size(), 30u);
  EXPECT_EQ(table.back().raw, 0xC2C2C2C2C2C2ull);

  for (size_t i = 362; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(SmartAttributeTable(data), table) << "bytes from 362 on are not read";
}

}  // namespace
}  // namespace bramlex::ata
