#pragma once
// One field of a data block as the reports show it: its row in the text
// (name, value, note) and its members in the JSON, side by side, so that the
// text and the JSON come from the same list and cannot drift apart.

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "common/json_document.h"

namespace bramlex::report {

struct ReportField {
  QString label;  // the row's name in the text
  QString value;  // the value column
  QString note;   // after the value; empty: none
  // The members it gives the JSON object; "a/b" is the member b of the object a, "a/0/b" of the array a's first item.
  std::vector<std::pair<QString, Json>> json;
  bool shown = true;                         // false: a JSON member the text has no row for
  QString separator = QStringLiteral(": ");  // between the name and the value in a line of text
  QStringList more = {};                     // lines of text under the row
  int part = 0;                              // where the row stands in a text made of parts (PartLines)
};

// Members the text has no row for.
ReportField JsonOnly(const QString& key, Json value, int part = 0);
ReportField JsonOnly(std::vector<std::pair<QString, Json>> members);
// A line of text with no JSON member: a heading, a blank line, advice.
ReportField TextOnly(const QString& line, int part = 0);

// Every JSON member of the fields, in order.
Json FieldsJson(const std::vector<ReportField>& fields);

// The row as a line of text: "name: value note"; empty for a field not shown.
QString FieldLine(const ReportField& field);
// The row and the lines under it; none for a field not shown.
QStringList FieldText(const ReportField& field);
// The text of every field shown, part by part (0 first), in the list's order within a part:
// the JSON follows the list's order, the text its parts.
QStringList PartLines(const std::vector<ReportField>& fields);

}  // namespace bramlex::report
