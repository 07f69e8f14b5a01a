#pragma once
// The values a person reads off a S.M.A.R.T. report, decoded from the raw
// counters: temperature (with the minimum and maximum where the raw value
// packs them), power-on hours, power cycles, reallocated and pending sectors;
// for an NVMe drive the same facts from its health log. One field list gives
// the text lines and the JSON's "decoded" object.

#include <QStringList>
#include <optional>
#include <vector>

#include "ata/smart_table.h"
#include "drive_report/report_fields.h"
#include "nvme/nvme_transport.h"

namespace bramlex::report {

struct TemperatureReading {
  int current = 0;  // °C
  std::optional<int> minimum, maximum;
};

// Attribute 194, else 190: the lowest raw byte is the temperature now; the
// raw value's other bytes hold the lifetime minimum and maximum in the ways
// the makers pack them, taken only when they bracket the current value.
std::optional<TemperatureReading> AtaTemperature(const std::vector<ata::SmartAttribute>& attributes);

std::vector<ReportField> AtaDecodedFields(const std::vector<ata::SmartAttribute>& attributes);
std::vector<ReportField> NvmeDecodedFields(const nvme::NvmeHealthBlock& log);

// One line per field: «label: value note».
QStringList DecodedLines(const std::vector<ReportField>& fields);

}  // namespace bramlex::report
