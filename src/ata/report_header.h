#pragma once
// The five lines that open the details and the S.M.A.R.T. reports.

#include <QStringList>

#include "common/log_sinks.h"

namespace bramlex::ata {

// A blank line, the date and time, the product and its web page, `subject`, a blank line.
QStringList ReportHeader(const Logs& logs, const QString& subject);

// What the reports write as an empty line.
inline const QString kReportBlankLine = QStringLiteral(" ");

}  // namespace bramlex::ata
