#pragma once
// The sectors a format run could not write: their ranges, kept merged, and the
// lines that name them in the format log.

#include <QString>
#include <cstdint>
#include <vector>

#include "format/run_result.h"

namespace bramlex::format {

// The sectors that bytes [begin, end) touch, failed with `error`.
FailedRange SectorsOfBytes(int64_t begin, int64_t end, int64_t sectorSize, uint32_t error);

// Appends `range` to `ranges`, which are in order; a range that starts where
// the last one ends (or inside it) joins it and keeps the last one's error,
// unless the drive gave the two different sense data.
void AddFailedRange(std::vector<FailedRange>& ranges, const FailedRange& range);

int64_t FailedSectorCount(const std::vector<FailedRange>& ranges);

// "    не записаны секторы LBA 2,048–2,303 (256)": one line per failed range,
// after the error line of its block.
QString FailedRangeLine(const FailedRange& range);
// "    не прочитаны секторы LBA 40,000–40,007 (8)": the same for the read-back,
// with the drive's sense where it gave one.
QString UnreadRangeLine(const FailedRange& range);
// "LBA 40,000–40,007 (8)".
QString SectorRangeText(const FailedRange& range);

// The line before the closing line of a run that left sectors unwritten: how
// many sectors and bytes in how many ranges, and the report that lists them
// when `reportPath` is not empty.
QString UnwrittenSummaryLine(const std::vector<FailedRange>& ranges, int64_t sectorSize, const QString& reportPath);

}  // namespace bramlex::format
