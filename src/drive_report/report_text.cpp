#include "drive_report/report_text.h"

#include "common/settings.h"

namespace bramlex::report {

QStringList ReportHeader(const Logs& logs, const QString& subject) {
  return {kReportBlankLine, QStringLiteral("Текущая дата и время: ") + logs.DateTimeText(),
          kProductTitle + QStringLiteral("; ") + ProductWebAddress(), subject, kReportBlankLine};
}

QString PadRight(const QString& text, int width) { return text.leftJustified(width, QLatin1Char(' ')); }
QString PadLeft(const QString& text, int width) { return text.rightJustified(width, QLatin1Char(' ')); }

QString TableRule() { return QString(88, QLatin1Char('-')); }

}  // namespace bramlex::report
