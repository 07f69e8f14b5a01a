#pragma once
// The S.M.A.R.T. tab of an NVMe drive: its SMART / Health log as a table in
// the style of the ATA attribute table, every field of the page, under a line
// that says in plain words whether the drive reports a critical warning.

#include <QStringList>

#include "nvme/nvme_transport.h"

namespace bramlex::nvme {

// The critical-warning line, the table header, its rule, one row per field.
QStringList NvmeHealthLines(const NvmeHealthBlock& log);

// "Критических предупреждений нет." or the warning with each bit in words.
QString CriticalWarningLine(uint8_t criticalWarning);

// Bytes in one data unit of the log.
inline constexpr uint32_t kNvmeDataUnitBytes = 512'000;

}  // namespace bramlex::nvme
