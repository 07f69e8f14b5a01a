#pragma once
// What one format run did, as the windows, the console front end and the
// saved report read it.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/host_identity.h"
#include "format/speed_profile.h"
#include "platform/scsi_request.h"

namespace bramlex::format {

// How a run ended, defined once for the log, the report, the windows and the
// console's exit codes.
enum class RunOutcome {
  Completed,            // every byte of the range written, flushed, and read back clean when a read-back was made
  CompletedWithErrors,  // the range gone through, some sectors left unwritten or the flush failed
  VerificationFailed,   // written and flushed, but the read-back found sectors not zero or unreadable
  Cancelled,            // the user stopped it before the requested work was done (writes or read-back)
  Aborted,              // the device vanished, or a batch's watchdog stopped it (end reason kWatchdogStop...)
  Refused,              // nothing written: the disk, a volume or the report could not be taken
};

// How the end reason of a run that a batch's watchdog stopped begins; the limit follows.
inline const QString kWatchdogStop = QStringLiteral("остановлен сторожем: ");

// Bytes [first, end) of the disk.
struct ByteRange {
  int64_t first = 0;
  int64_t end = 0;

  int64_t size() const { return end - first; }
  bool operator==(const ByteRange&) const = default;
};

// Sectors that stayed unwritten (or unread), with the error the device gave.
struct FailedRange {
  int64_t firstLba = 0;
  int64_t sectors = 0;
  uint32_t error = 0;
  // The sense data of an unreadable sector's failure, where the disk gave them (read_sense.h).
  std::optional<platform::ScsiSense> sense = {};

  bool operator==(const FailedRange&) const = default;
};

// One attempt of a wipe that was resumed: when it ran and what part of the
// disk it wrote, [firstByte, endByte).
struct RunAttempt {
  QDateTime started;
  QDateTime finished;  // invalid while it goes on, or when it never ended (power cut, crash)
  int64_t firstByte = 0;
  int64_t endByte = 0;

  bool operator==(const RunAttempt&) const = default;
};

// The read-back pass after the writes.
struct VerifyResult {
  int64_t sectorsChecked = 0;
  int64_t nonzeroSectors = 0;
  std::optional<int64_t> firstNonzeroLba;
  int64_t unreadableSectors = 0;  // sectors whose read failed: not shown to be zero
  bool finished = false;          // false: stopped or failed before the end of the range
  bool sample = false;            // a sample of sectors spread over the disk, not every written sector
  bool deviceGone = false;        // ended because the device went away
  std::vector<FailedRange> unreadable =
      {};  // the unreadable sectors, in order, adjacent ones joined, with the device's error

  std::optional<int64_t> FirstUnreadableLba() const {
    if (unreadable.empty()) return std::nullopt;
    return unreadable.front().firstLba;
  }

  bool Clean() const { return finished && nonzeroSectors == 0 && unreadableSectors == 0; }

  bool operator==(const VerifyResult&) const = default;
};

struct RunResult {
  RunOutcome outcome = RunOutcome::Refused;
  bool quick = false;
  int64_t firstByte = 0;  // the range of the run, [firstByte, endByte)
  int64_t endByte = 0;
  std::optional<ByteRange> endRange;  // quick mode: the disk's last bytes, written after the range
  int64_t reachedByte = 0;            // where the writes ended: the end of the last range when they went through
  bool stopAfterLastBlock = false;    // a stop came once the last block had been written
  int64_t bytesWritten = 0;
  std::vector<FailedRange> failed;     // in order, adjacent sectors joined
  std::optional<uint32_t> flushError;  // the device's write cache could not be flushed
  QDateTime started;
  QDateTime finished;
  double seconds = 0;
  double averageMbPerSecond = 0;  // millions of bytes per second, the flush included
  std::optional<VerifyResult> verify;
  std::optional<int64_t> hiddenSectors;  // sectors above the disk's current maximum; none: not known
  QString endReason;  // refused or aborted: why, in the user's words (the disk is gone, a volume is busy, ...)
  std::vector<ByteRange> rewrittenBlocks;  // blocks written again in parts after a media error
  QString reportProblem;                   // why the report could not be saved; empty when it was (or none was due)
  HostIdentity host;                       // the computer the run was made on, as its saved report names it
  QString unsignedReason;  // why the saved report will carry no signature; empty when it is signed (or not asked to be)
  // A wipe resumed from its journal: every attempt, this run's last; empty
  // for a run that was never interrupted.
  std::vector<RunAttempt> attempts = {};
  // The speed over the disk's positions: the writes' points, then the read-back's.
  std::vector<SpeedPoint> speedProfile = {};
  int64_t ResumedTimes() const { return attempts.empty() ? 0 : static_cast<int64_t>(attempts.size()) - 1; }
};

}  // namespace bramlex::format
