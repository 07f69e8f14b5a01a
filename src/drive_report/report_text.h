#pragma once
// The text helpers every report shares, whatever the drive's protocol: the
// five lines that open the details and the S.M.A.R.T. reports, the blank
// line, the column padding and the rule beneath a table's header.

#include <QStringList>

#include "common/log_sinks.h"

namespace bramlex::report {

// A blank line, the date and time, the product and its web page, `subject`, a blank line.
QStringList ReportHeader(const Logs& logs, const QString& subject);

// What the reports write as an empty line.
inline const QString kReportBlankLine = QStringLiteral(" ");

// Spaces appended (PadRight) or put in front (PadLeft) up to `width`; a longer text stays as it is.
QString PadRight(const QString& text, int width);
QString PadLeft(const QString& text, int width);

// The line of hyphens beneath a table's header.
QString TableRule();

}  // namespace bramlex::report
