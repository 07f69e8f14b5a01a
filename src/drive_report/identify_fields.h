#pragma once
// What an ATA disk reports about itself through IDENTIFY DEVICE, as the
// "device details" tab and the console's "identify" JSON show it: one field
// list for both.

#include <QStringList>
#include <optional>
#include <vector>

#include "ata/identify_decoder.h"
#include "common/report_fields.h"

namespace bramlex::report {

// In the JSON's order (docs/console.md); the parts give the text's.
std::vector<ReportField> IdentifyFields(const ata::T_IDE_PASSPORT& p);

// The lines that follow the report's header when IDENTIFY succeeded.
QStringList DeviceDetailsLines(const ata::T_IDE_PASSPORT& p);
// Null when the device did not answer IDENTIFY.
Json IdentifyJson(const std::optional<ata::T_IDE_PASSPORT>& p);

}  // namespace bramlex::report
