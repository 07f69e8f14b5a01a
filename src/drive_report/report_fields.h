#pragma once
// One field of a data block as the reports show it: its row in the text table
// (name, value, note) and its members in the JSON, side by side, so that the
// text and the JSON come from the same list and cannot drift apart.

#include <QString>
#include <utility>
#include <vector>

#include "common/json_document.h"

namespace bramlex::report {

struct ReportField {
  QString label;                               // the row's name in the text
  QString value;                               // the value column
  QString note;                                // after the value; empty: none
  std::vector<std::pair<QString, Json>> json;  // the members it gives the JSON object
};

// Every JSON member of the fields, in order.
Json FieldsJson(const std::vector<ReportField>& fields);

}  // namespace bramlex::report
