#pragma once
// The account of one surface scan: the range, how it ended, the blocks of each
// read class, the slowest blocks, the unreadable sectors and the map, as JSON
// for programs and as Russian text for people, from one list of fields.

#include <QByteArray>
#include <QString>

#include "common/user_files.h"
#include "format/report_file.h"
#include "format/run_report.h"
#include "format/surface_scan.h"

namespace bramlex::format {

// The first line of every scan, in the window, the console and the report.
inline const QString kScanReadOnlyLine =
    QStringLiteral("Проверка поверхности только читает диск: ничего не записывается, тома остаются подключены.");

// "completed", "stopped", "device_gone".
QString ScanEndKey(ScanEnd end);
// "завершена", "остановлена на LBA 1,234", "прервана: устройство не найдено или отключено".
QString ScanEndText(const ScanResult& result);

// "LBA 40,000–40,007 (8): 23 - Ошибка данных (CRC)".
QString UnreadableRangeText(const FailedRange& range);

QByteArray ScanReportJson(const ReportedDevice& device, const ScanResult& result);
// The text, without the read-only line that opens the scan's output.
QString ScanReportText(const ReportedDevice& device, const ScanResult& result);

// The JSON report saved in `folder` (the reports folder), as
// "<time>_<serial>_scan.json", for the S.M.A.R.T. verdict to find; its path, or why not.
inline const QString kScanReportSuffix = QStringLiteral("_scan.json");
ReportFiles SaveScanReport(const QString& folder, const ReportedDevice& device, const ScanResult& result,
                           const std::optional<InvokingUser>& user);
// "Отчёт проверки сохранён: PATH" or "Отчёт проверки не сохранён (PATH): why".
QString ScanReportSavedLine(const ReportFiles& files);

}  // namespace bramlex::format
