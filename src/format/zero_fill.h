#pragma once
// The zero-fill engine: overwrites the selected device with zeros from byte 0
// to its end (in quick mode only its first 10,240,000 bytes, then its last
// 1,048,576), through the session's device handle, with a write size that grows
// while the device keeps up, showing progress before and the average speed
// after every block. A block that fails with a media error is written again in
// halves down to single sectors, within a budget of failed rewrites
// (block_rewrite.h); what was written is flushed to the medium before the
// closing line.

#include <QString>
#include <cstdint>
#include <optional>

#include "discovery/device_table.h"
#include "discovery/session.h"
#include "format/format_view.h"
#include "format/monotonic_clock.h"
#include "format/run_journal.h"
#include "format/run_result.h"
#include "format/write_errors.h"
#include "platform/platform.h"

namespace bramlex::format {

inline constexpr int64_t kQuickWipeBytes = 10'240'000;
// Quick mode also zeroes this much at the disk's end: the backup GPT at any
// sector size, md 0.90/1.0 superblocks and the last labels of ZFS live there.
inline constexpr int64_t kQuickEndBytes = 1'048'576;
inline constexpr int64_t kFirstBlock = 65'536;
inline constexpr int64_t kLargestBlock = 33'554'432;
inline constexpr int64_t kCheckpointPasses = 10;
inline constexpr int64_t kGrowthThresholdMs = 1'000;

// `bytes` down to whole sectors of `sectorSize` bytes (520 or 528 bytes too); less than a sector stays as it is.
int64_t WholeSectors(int64_t bytes, int64_t sectorSize);

// Moves the handle's file position to the absolute byte offset `Offset`;
// returns the new position, or -1 when positioning fails.
int64_t SeekDevice(platform::Platform& platform, platform::Handle Handle, int64_t Offset);

// A run over `entry` as it starts out: `quick` and the ranges it writes. The
// first, [0, endByte), is the whole device, or in quick mode no more than its
// first 10,240,000 bytes; in quick mode on a disk larger than that, `endRange`
// is its last 1,048,576 bytes (fewer where they would reach into the first),
// written after it.
RunResult PlannedRun(const discovery::TDeviceTable& entry, bool quick);

// Every byte of the ranges of `run`.
int64_t BytesToWrite(const RunResult& run);

// The log line of quick mode's second range.
QString QuickEndLine(const ByteRange& range);

// Why an aborted run ended.
inline const QString kDeviceGoneReason = QStringLiteral("устройство не найдено или отключено");

// The line after the closing line of a run whose stop came once the last block was written.
inline const QString kStopAfterLastBlock =
    QStringLiteral("Остановка пришла после записи последнего блока: весь диапазон записан.");

// One run over the selected device of `session`. The format log and the view
// show it as it goes; the result says what it did. A stop request already set
// when it starts ends it before its first write (the preparation clears the
// request at the confirmation); the run clears it when it ends as cancelled,
// and leaves one that came after the last block for the caller. `reportPath`,
// when not empty, is named in the line that sums up unwritten sectors.
//
// `journal`, when given, is kept up to date with what is on the medium (the
// writes are flushed for it now and then); `startAt` is where a resumed run
// goes on, bytes before it being written already. The result counts this
// run's writes alone.
RunResult ZeroFillDevice(discovery::Session& session, FormatView& view, const MonotonicClock& clock, bool Quick,
                         const QString& reportPath = {}, RunJournal* journal = nullptr, int64_t startAt = 0);

// The speed caption: `bytes` in `elapsedMs` as millions of bytes per second,
// one decimal after the user's decimal separator.
QString SpeedCaption(int64_t bytes, int64_t elapsedMs);

// "Текущий сектор: " and the sector that `reached` bytes end in, no more than `lba`.
QString SectorCaption(int64_t reached, int64_t sectorSize, int64_t lba);

// The head of a pass that goes up to `reached` of `total` bytes: the progress
// bar, the percentage and the sector label.
void ShowPassProgress(FormatView& view, int64_t reached, int64_t total, int64_t sectorSize, int64_t lba);

// Offset and sector of an early end: "<offset>    LBA <sector>".
QString OffsetAndSector(int64_t position, int64_t sectorSize);

}  // namespace bramlex::format
