#pragma once
// The drive's own word on a sector it could not read: the sector is read once
// more with READ (16) through the SCSI pass-through (read-only, on the
// allow-list), and the sense data of its failure (sense key, ASC/ASCQ) go
// with the unreadable range as values. A disk that takes no SCSI commands
// (an ATA disk on its own port, a loop device, NVMe) gives none, and the
// range keeps the error of the failed read alone.

#include <optional>
#include <vector>

#include "common/json_document.h"
#include "format/run_result.h"
#include "platform/platform.h"
#include "platform/scsi_request.h"

namespace bramlex::format {

// The sense of the failed READ (16) of the block at `lba`; none when the
// disk takes no SCSI commands or reads the block now.
std::optional<platform::ScsiSense> SenseOfUnreadableBlock(platform::Platform& platform, platform::Handle device,
                                                          int64_t lba, int64_t sectorSize);

// Gives each range of `ranges` the sense of its first sector, and the error
// code that sense means where it means one.
void AddReadSense(platform::Platform& platform, platform::Handle device, int64_t sectorSize,
                  std::vector<FailedRange>& ranges);

// ", накопитель: MEDIUM ERROR, 11h/00h: Unrecovered read error" after a range's text; empty without a sense.
QString SenseSuffix(const FailedRange& range);
// {"key", "key_name", "asc", "ascq", "text"}; null without a sense.
Json SenseJson(const FailedRange& range);

}  // namespace bramlex::format
