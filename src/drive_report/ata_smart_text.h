#pragma once
// The attribute table of an ATA disk: its text rows and, beside them, the
// same attributes as JSON objects.

#include <QString>

#include "ata/smart_table.h"
#include "common/json_document.h"

namespace bramlex::report {

// The column header and the rule beneath it.
QString SmartTableHeader();
QString SmartTableRule();
// One row: id, id in hexadecimal, name, current, worst, raw value, and the temperature note of attribute 194.
QString SmartAttributeRow(const ata::SmartAttribute& attribute);
// {"id", "name", "current", "worst", "raw", "threshold", "prefailure"}: the row's values with the
// threshold (null when not read) and whether the attribute predicts a failure.
Json SmartAttributeJson(const ata::SmartAttribute& attribute);

}  // namespace bramlex::report
