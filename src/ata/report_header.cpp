#include "ata/report_header.h"

#include "common/settings.h"

namespace bramlex::ata {

QStringList ReportHeader(const Logs& logs, const QString& subject) {
  return {kReportBlankLine, QStringLiteral("Текущая дата и время: ") + logs.DateTimeText(),
          kProductTitle + QStringLiteral("; ") + ProductWebAddress(), subject, kReportBlankLine};
}

}  // namespace bramlex::ata
