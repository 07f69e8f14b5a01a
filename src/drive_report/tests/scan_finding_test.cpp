// The S.M.A.R.T. verdict's finding from the saved scan reports: the same disk
// by model and serial number, a month at most, the newest scan deciding, a
// later clean scan of the whole disk clearing it; never another disk's.
#include "drive_report/scan_finding.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "drive_report/smart_report.h"
#include "format/scan_report.h"

namespace bramlex::report {
namespace {

const QDateTime kNow(QDate(2027, 1, 4), QTime(12, 0));

format::ReportedDevice Disk(const QString& model, const QString& serial) {
  format::ReportedDevice device;
  device.path = QStringLiteral("/dev/sdc");
  device.model = model;
  device.serial = serial;
  device.sectorSize = 512;
  device.sectors = 78'125;
  return device;
}

// A scan of the whole disk (or of its first `lastLba` sectors) that ended `daysAgo` before kNow.
void Saved(const QString& folder, const format::ReportedDevice& device, double daysAgo, int64_t unreadable,
           int64_t lastLba = 78'124) {
  format::ScanResult result;
  result.sectorSize = 512;
  result.lastLba = lastLba;
  result.blockSectors = 256;
  result.unreadableSectors = unreadable;
  if (unreadable > 0) result.unreadable = {format::FailedRange{50'000, unreadable, 23}};
  result.finished = kNow.addSecs(static_cast<qint64>(-daysAgo * 86'400));
  ASSERT_TRUE(format::SaveScanReport(folder, device, result, std::nullopt).Saved());
}

TEST(ScanFinding, OnlyARecentScanOfTheSameDiskWithUnreadableSectorsIsCited) {
  const format::ReportedDevice disk = Disk(QStringLiteral("SIM SCAN DISK"), QStringLiteral("SCAN0001"));
  struct Case {
    const char* name;
    std::function<void(const QString&)> save;
    std::optional<int64_t> cited;  // the unreadable sectors cited
  };
  const std::vector<Case> cases = {
      {"this disk, two days ago", [&](const QString& f) { Saved(f, disk, 2, 4); }, 4},
      {"another serial number",
       [&](const QString& f) { Saved(f, Disk(QStringLiteral("SIM SCAN DISK"), QStringLiteral("SCAN0002")), 2, 4); },
       std::nullopt},
      {"another model, the same serial number",
       [&](const QString& f) { Saved(f, Disk(QStringLiteral("OTHER DISK"), QStringLiteral("SCAN0001")), 2, 4); },
       std::nullopt},
      {"older than a month", [&](const QString& f) { Saved(f, disk, kScanFindingDays + 1, 4); }, std::nullopt},
      {"a clean scan", [&](const QString& f) { Saved(f, disk, 2, 0); }, std::nullopt},
      {"the newest of two",
       [&](const QString& f) {
         Saved(f, disk, 5, 4);
         Saved(f, disk, 1, 9);
       },
       9},
      {"a later clean scan of the whole disk",
       [&](const QString& f) {
         Saved(f, disk, 5, 4);
         Saved(f, disk, 1, 0);
       },
       std::nullopt},
      {"a later clean scan of a part only",
       [&](const QString& f) {
         Saved(f, disk, 5, 4);
         Saved(f, disk, 1, 0, 4'999);
       },
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    c.save(folder.path());
    const std::optional<ScanFinding> finding = RecentScanFinding(folder.path(), disk, kNow);
    ASSERT_EQ(finding.has_value(), c.cited.has_value());
    if (finding) {
      EXPECT_EQ(finding->unreadableSectors, *c.cited);
      EXPECT_EQ(finding->firstUnreadableLba, 50'000);
    }
  }
}

TEST(ScanFinding, ADiskWithoutASerialNumberIsNeverCited) {
  QTemporaryDir folder;
  format::ReportedDevice disk = Disk(QStringLiteral("SIM SCAN DISK"), QString());
  disk.serialKnown = false;
  Saved(folder.path(), disk, 1, 4);
  EXPECT_FALSE(RecentScanFinding(folder.path(), disk, kNow));
}

// The finding joins the verdict's reasons, in the text and the JSON, and turns "good" or "unknown" to "worn".
TEST(ScanFinding, TheVerdictGivesItAsAReason) {
  SmartReadings readings;
  readings.protocol = DriveProtocol::Nvme;  // no health log read: the drive says nothing
  EXPECT_EQ(VerdictOf(readings).verdict, Verdict::Unknown);
  readings.recentScan = ScanFinding{QDateTime(QDate(2027, 1, 2), QTime(3, 12)), 4, 50'000, {}};
  const HealthVerdict health = VerdictOf(readings);
  EXPECT_EQ(health.verdict, Verdict::Worn);
  const QString reason =
      QStringLiteral("нечитаемые секторы, найденные проверкой поверхности 2027-01-02 03:12: 4 (первый — LBA 50,000)");
  EXPECT_TRUE(health.reasons.contains(reason)) << health.reasons.join('\n').toStdString();
  EXPECT_TRUE(SmartReportBody(readings).contains(QStringLiteral("  ") + reason));
  const Json json = SmartReportJson(readings);
  EXPECT_EQ(json.at("health").at("verdict"), "worn");
  EXPECT_EQ(json.at("health").at("reasons").back().get<QString>(), reason);
}

}  // namespace
}  // namespace bramlex::report
