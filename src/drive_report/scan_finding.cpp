#include "drive_report/scan_finding.h"

#include <QDir>

#include "common/formatters.h"
#include "common/json_document.h"
#include "common/user_files.h"
#include "format/report_file.h"
#include "format/scan_report.h"

namespace bramlex::report {
namespace {

// A scan report is small: its map is packed.
constexpr int kLargestScanReport = 16 * 1024 * 1024;

QString TextAt(const Json& object, const char* key) {
  return object.is_object() && object.contains(key) && object.at(key).is_string() ? object.at(key).get<QString>()
                                                                                  : QString();
}

std::optional<int64_t> IntegerAt(const Json& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object.at(key).is_number_integer()) return std::nullopt;
  return object.at(key).get<int64_t>();
}

}  // namespace

std::optional<ScanFinding> RecentScanFinding(const QString& folder, const format::ReportedDevice& device,
                                             const QDateTime& now) {
  if (folder.isEmpty() || !device.serialKnown || device.serial.trimmed().isEmpty()) return std::nullopt;
  // The file names hold the serial number; the reports themselves decide.
  const QString part = QLatin1Char('_') + format::SafeFileNamePart(device.serial);
  std::optional<ScanFinding> newestUnreadable;
  QDateTime newestWholeAndClean;
  for (const QString& name : QDir(folder).entryList({QStringLiteral("*") + format::kScanReportSuffix}, QDir::Files)) {
    if (!name.contains(part)) continue;
    const QString path = folder + QLatin1Char('/') + name;
    const std::optional<QByteArray> bytes = ReadSmallUserFile(path, kLargestScanReport);
    if (!bytes) continue;
    const Json report = ParseJson(*bytes);
    if (!report.is_object() || !report.contains("device")) continue;
    const Json& disk = report.at("device");
    if (TextAt(disk, "serial") != device.serial || TextAt(disk, "model") != device.model) continue;
    const QDateTime finished = QDateTime::fromString(TextAt(report, "finished"), Qt::ISODate);
    // A time to come is a wrong clock, not a finding.
    if (!finished.isValid() || finished > now.addSecs(3600) || finished < now.addDays(-kScanFindingDays)) continue;
    const int64_t unreadable = IntegerAt(report, "unreadable_sectors").value_or(0);
    if (unreadable > 0) {
      if (newestUnreadable && newestUnreadable->finished >= finished) continue;
      newestUnreadable = ScanFinding{finished, unreadable, IntegerAt(report, "first_unreadable_lba"), path};
    } else if (TextAt(report, "outcome") == QStringLiteral("completed") && IntegerAt(report, "first_lba") == 0 &&
               IntegerAt(report, "last_lba") == IntegerAt(disk, "sectors").value_or(0) - 1) {
      newestWholeAndClean = std::max(newestWholeAndClean, finished);
    }
  }
  // A later scan that read the whole disk without a failure clears the finding; one of a part does not.
  if (!newestUnreadable || (newestWholeAndClean.isValid() && newestWholeAndClean > newestUnreadable->finished)) {
    return std::nullopt;
  }
  return newestUnreadable;
}

QString ScanFindingReason(const ScanFinding& finding) {
  return QStringLiteral("нечитаемые секторы, найденные проверкой поверхности %1: %2%3")
      .arg(finding.finished.toString(QStringLiteral("yyyy-MM-dd HH:mm")), FormatThousands(finding.unreadableSectors),
           finding.firstUnreadableLba
               ? QStringLiteral(" (первый — LBA %1)").arg(FormatThousands(*finding.firstUnreadableLba))
               : QString());
}

}  // namespace bramlex::report
