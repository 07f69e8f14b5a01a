#include <gtest/gtest.h>

#include "app/chooser_list.h"
#include "common/formatters.h"
#include "common/user_locale.h"

namespace bramlex::app {
namespace {

using discovery::kBusTypeUnqueried;
using discovery::TDeviceTable;

class DriveListRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = UserLocale();
    SetUserLocale(QLocale(QLocale::Russian, QLocale::Russia));
  }
  void TearDown() override { SetUserLocale(saved_); }
  QLocale saved_;
};

TEST_F(DriveListRowTest, SixColumnsModelTrimmedWithVolumesOthersAsStored) {
  TDeviceTable entry;
  entry.IdentifyData.BusType = 11;
  entry.IdentifyData.Model = QStringLiteral(" WDC WD5000AAKS-00V1A0  ");
  entry.IdentifyData.FW = QStringLiteral(" 01.03B01");
  entry.IdentifyData.SN = QStringLiteral("     WD-WCAWF1234567 ");
  entry.IdentifyData.LBA = 976773168;
  entry.IdentifyData.SectorSize = 512;
  entry.AssociatedPartitions = QStringLiteral("C: D:");
  EXPECT_EQ(DriveListRow(entry), QStringList({"SATA", "WDC WD5000AAKS-00V1A0 (C: D:)", " 01.03B01",
                                              "     WD-WCAWF1234567 ", "976773168", QStringLiteral("500,1 Гб")}));

  entry.AssociatedPartitions.clear();
  entry.IdentifyData.BusType = kBusTypeUnqueried;
  const QStringList row = DriveListRow(entry);
  EXPECT_EQ(row[0], QStringLiteral("FLASH"));
  EXPECT_EQ(row[1], QStringLiteral("WDC WD5000AAKS-00V1A0"));
}

// The chooser and the console's list trim codes 0 to 32, as the details header does; other blanks are the model's.
TEST_F(DriveListRowTest, TheModelLosesCodes0To32AtItsEndsAndNothingElse) {
  TDeviceTable entry;
  entry.IdentifyData.Model = QStringLiteral("\t\u00a0MODEL X\u0085\u2003 \r\n");
  EXPECT_EQ(DriveListRow(entry)[1], QStringLiteral("\u00a0MODEL X\u0085\u2003"));
}

TEST(DriveListToolTip, TheKernelNodeThenTheStableNameWhereKnown) {
  TDeviceTable entry;
  EXPECT_EQ(DriveListToolTip(entry), QString());
  entry.Location.systemPath = QStringLiteral("/dev/sdb");
  EXPECT_EQ(DriveListToolTip(entry), QStringLiteral("/dev/sdb"));
  entry.Location.stableName = QStringLiteral("/dev/disk/by-id/ata-WDC_WD5000AAKS_WD-WCAWF1234567");
  EXPECT_EQ(DriveListToolTip(entry), QStringLiteral("/dev/sdb\n/dev/disk/by-id/ata-WDC_WD5000AAKS_WD-WCAWF1234567"));
}

TEST_F(DriveListRowTest, AStorageArraysSectorSizeIsNamedBesideTheCapacity) {
  TDeviceTable entry;
  entry.IdentifyData.LBA = 65536;
  for (const auto& [size, named] : {std::pair{512, ""}, std::pair{4096, ""}, std::pair{520, " (сектор 520 байт)"},
                                    std::pair{528, " (сектор 528 байт)"}}) {
    entry.IdentifyData.SectorSize = size;
    EXPECT_EQ(DriveListRow(entry)[5], FormatSize(65536LL * size) + QString::fromUtf8(named));
  }
}

TEST_F(DriveListRowTest, CapacityIsSectorsTimesSectorSize) {
  TDeviceTable entry;
  entry.IdentifyData.LBA = 976754646;
  entry.IdentifyData.SectorSize = 4096;
  EXPECT_EQ(DriveListRow(entry)[5], QStringLiteral("4000,78 Гб"));
  EXPECT_EQ(DriveListRow(entry)[4], QStringLiteral("976754646"));
}

}  // namespace
}  // namespace bramlex::app
