#include "app/cli/batch_progress.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "format/run_report.h"

namespace bramlex::cli {
namespace {

double MbPerSecond(const DiskSnapshot& disk) {
  return disk.elapsedMs > 0 ? static_cast<double>(disk.done) / static_cast<double>(disk.elapsedMs) / 1000.0 : 0.0;
}

std::optional<int64_t> MsLeft(const DiskSnapshot& disk) {
  if (disk.done <= 0 || disk.elapsedMs <= 0) return std::nullopt;
  return static_cast<int64_t>(static_cast<double>(disk.total - disk.done) / static_cast<double>(disk.done) *
                              static_cast<double>(disk.elapsedMs));
}

int Percent(const DiskSnapshot& disk) {
  return disk.total > 0 ? static_cast<int>(std::min<int64_t>(disk.done * 100 / disk.total, 100)) : 100;
}

QByteArray Line(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QJsonObject DiskKeys(const discovery::TDeviceTable& entry, const QString& event) {
  return {{QStringLiteral("event"), event},
          {QStringLiteral("disk"), static_cast<qint64>(entry.DeviceNumber)},
          {QStringLiteral("path"), entry.Location.systemPath},
          {QStringLiteral("stable_name"),
           entry.Location.stableName.isEmpty() ? QJsonValue() : QJsonValue(entry.Location.stableName)},
          {QStringLiteral("serial"), entry.IdentifyData.SN.trimmed()}};
}

}  // namespace

QString Duration(int64_t ms) {
  const int64_t seconds = std::max<int64_t>(ms, 0) / 1000;
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString ProgressLine(const DiskSnapshot& disk) {
  QString line = QStringLiteral("Диск %1 %2  %3%4%")
                     .arg(disk.entry->DeviceNumber)
                     .arg(disk.entry->Location.systemPath)
                     .arg(disk.verifying ? QStringLiteral("проверка ") : QString())
                     .arg(Percent(disk), 3);
  line += QStringLiteral("  %1 МБ/с  %2").arg(MbPerSecond(disk), 0, 'f', 1).arg(Duration(disk.elapsedMs));
  if (disk.finished) {
    line += QStringLiteral("  завершено");
  } else if (const auto left = MsLeft(disk)) {
    line += QStringLiteral("  осталось ") + Duration(*left);
  }
  line += QStringLiteral("  ошибок %1").arg(disk.failedWrites);
  if (disk.temperature) line += QStringLiteral("  %1 °C").arg(*disk.temperature);
  return line;
}

QByteArray StartEvent(const discovery::TDeviceTable& entry, const format::RunResult& planned) {
  QJsonObject event = DiskKeys(entry, QStringLiteral("start"));
  event.insert(QStringLiteral("first_byte"), static_cast<qint64>(planned.firstByte));
  event.insert(QStringLiteral("end_byte"), static_cast<qint64>(planned.endByte));
  // Quick mode's second range, the disk's end; null for a full run.
  event.insert(QStringLiteral("end_range"),
               planned.endRange ? QJsonValue(QJsonObject{
                                      {QStringLiteral("first_byte"), static_cast<qint64>(planned.endRange->first)},
                                      {QStringLiteral("end_byte"), static_cast<qint64>(planned.endRange->end)}})
                                : QJsonValue());
  event.insert(QStringLiteral("mode"), planned.quick ? QStringLiteral("quick") : QStringLiteral("full"));
  return Line(event);
}

QByteArray ProgressEvent(const DiskSnapshot& disk) {
  QJsonObject event = DiskKeys(*disk.entry, QStringLiteral("progress"));
  const auto left = MsLeft(disk);
  event.insert(QStringLiteral("phase"), disk.verifying ? QStringLiteral("verify") : QStringLiteral("write"));
  event.insert(QStringLiteral("percent"), Percent(disk));
  event.insert(QStringLiteral("bytes_done"), static_cast<qint64>(disk.done));
  event.insert(QStringLiteral("bytes_total"), static_cast<qint64>(disk.total));
  event.insert(QStringLiteral("mb_per_s"), MbPerSecond(disk));
  event.insert(QStringLiteral("elapsed_s"), static_cast<double>(disk.elapsedMs) / 1000.0);
  event.insert(QStringLiteral("left_s"), left ? QJsonValue(static_cast<double>(*left) / 1000.0) : QJsonValue());
  event.insert(QStringLiteral("failed_writes"), static_cast<qint64>(disk.failedWrites));
  event.insert(QStringLiteral("temperature_c"), disk.temperature ? QJsonValue(*disk.temperature) : QJsonValue());
  return Line(event);
}

QByteArray FailedRangeEvent(const discovery::TDeviceTable& entry, const format::FailedRange& range) {
  QJsonObject event = DiskKeys(entry, QStringLiteral("failed_range"));
  event.insert(QStringLiteral("first_lba"), static_cast<qint64>(range.firstLba));
  event.insert(QStringLiteral("sectors"), static_cast<qint64>(range.sectors));
  event.insert(QStringLiteral("error"), static_cast<qint64>(range.error));
  return Line(event);
}

QByteArray EndEvent(const BatchDiskRow& row) {
  QJsonObject event = DiskKeys(row.entry, QStringLiteral("end"));
  const format::RunResult& r = row.result;
  event.insert(QStringLiteral("outcome"), format::OutcomeKey(r.outcome));
  event.insert(QStringLiteral("skipped"), row.skipped);
  event.insert(QStringLiteral("end_reason"), r.endReason.isEmpty() ? QJsonValue() : QJsonValue(r.endReason));
  event.insert(QStringLiteral("bytes_written"), static_cast<qint64>(r.bytesWritten));
  event.insert(QStringLiteral("report"), row.reportJsonPath.isEmpty() ? QJsonValue() : QJsonValue(row.reportJsonPath));
  return Line(event);
}

QByteArray BatchEndEvent(const BatchSummary& summary, const QString& reportPath) {
  const QJsonObject report = QJsonDocument::fromJson(BatchReportJson(summary)).object();
  return Line({{QStringLiteral("event"), QStringLiteral("batch_end")},
               {QStringLiteral("outcome"), report.value(QStringLiteral("outcome"))},
               {QStringLiteral("exit_code"), summary.exitCode},
               {QStringLiteral("stopped_by"), report.value(QStringLiteral("stopped_by"))},
               {QStringLiteral("report"), reportPath.isEmpty() ? QJsonValue() : QJsonValue(reportPath)}});
}

}  // namespace bramlex::cli
