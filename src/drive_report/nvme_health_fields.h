#pragma once
// The S.M.A.R.T. tab of an NVMe drive: its SMART / Health log as a table in
// the style of the ATA attribute table, every field of the page, under a line
// that says in plain words whether the drive reports a critical warning. The
// same field list gives the console's "nvme_health" JSON.

#include <QStringList>
#include <vector>

#include "common/report_fields.h"
#include "nvme/nvme_transport.h"

namespace bramlex::report {

// Every field of the log page, in the order of the page.
std::vector<ReportField> NvmeHealthFields(const nvme::NvmeHealthBlock& log);

// The critical-warning line, a blank line, the table header, its rule, one row per field.
QStringList NvmeHealthLines(const nvme::NvmeHealthBlock& log);
Json NvmeHealthJson(const nvme::NvmeHealthBlock& log);

// "Критических предупреждений нет." or the warning with each bit in words.
QString CriticalWarningLine(uint8_t criticalWarning);
// Each set bit of a critical warning in words; empty for none.
QStringList CriticalWarningWords(uint8_t criticalWarning);

// Bytes in one data unit of the log.
inline constexpr uint32_t kNvmeDataUnitBytes = 512'000;

}  // namespace bramlex::report
