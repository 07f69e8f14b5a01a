#pragma once
// The values a person reads off a S.M.A.R.T. report, decoded from the raw
// counters: temperature (with the minimum and maximum where the raw value
// packs them), power-on hours, power cycles, reallocated and pending sectors;
// for an NVMe drive the same facts from its health log. One field list gives
// the text lines and the JSON's "decoded" object.

#include <QStringList>
#include <optional>
#include <vector>

#include "common/report_fields.h"
#include "drive_report/ata_attribute_values.h"
#include "nvme/nvme_transport.h"

namespace bramlex::report {

struct TemperatureReading {
  int current = 0;  // °C
  std::optional<int> minimum, maximum;
};

// The temperature attribute (194, else 190, else 9 or 220 where the drive
// database reads them as temperatures) with a plausible value, read in its
// format: the current temperature with the lifetime minimum and maximum where
// the raw value packs them.
std::optional<TemperatureReading> AtaTemperature(const std::vector<AttributeValue>& values);

// Temperature, power-on hours, power cycles, reallocated and pending sectors
// from their decoded values; a value that cannot be true is «не определено»,
// its JSON member null.
std::vector<ReportField> AtaDecodedFields(const std::vector<AttributeValue>& values);
// The decoded values that were not believed: [{"key", "attribute", "raw", "reason"}].
Json AtaUndeterminedJson(const std::vector<AttributeValue>& values);
std::vector<ReportField> NvmeDecodedFields(const nvme::NvmeHealthBlock& log);

// One line per field: «label: value note».
QStringList DecodedLines(const std::vector<ReportField>& fields);

}  // namespace bramlex::report
