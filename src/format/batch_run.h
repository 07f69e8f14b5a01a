#pragma once
// A batch: several disks wiped in one run, each by a worker thread of its own
// running the same engine as a single run. Every disk has its own handle, its
// own format log and its own result; the platform and the zero buffer are
// shared. The steps a batch takes of each disk, in order: open it, take its
// volumes out of use and claim it whole (all disks before the first write),
// run the writes and the read-back on its worker, give it back.

#include <QMutex>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <optional>

#include "common/fatal_error.h"
#include "common/log_sinks.h"
#include "discovery/session.h"
#include "format/format_preparation.h"
#include "format/monotonic_clock.h"
#include "format/observed_platform.h"
#include "format/resume_run.h"
#include "format/run_result.h"
#include "format/speed_profile.h"

namespace bramlex::format {

// The format log of one disk, kept for its report and the console; read from other threads.
class CollectedFormatLog final : public LogView {
 public:
  void AppendFormatLine(const QString& line) override;
  void AppendDebugLine(const QString&) override {}
  void AppendDetailsLine(const QString&) override {}
  void AppendSmartLine(const QString&) override {}
  QStringList Lines() const;

 private:
  mutable QMutex mutex_;
  QStringList lines_;
};

// The latest speed sample of a disk's worker, read by the batch's progress on
// another thread; nothing before the first block of a phase, and nothing
// during a sample read-back (it measures no speed).
class LatestSpeedSample {
 public:
  void Store(const SpeedPoint& point);
  void Clear();
  std::optional<SpeedPoint> Load() const;

 private:
  mutable QMutex mutex_;
  std::optional<SpeedPoint> point_;
};

class BatchDisk {
 public:
  // Disk `index` (1-based) of the device table of `table`.
  BatchDisk(platform::Platform& shared, ErrorBoxes& errors, const WallClock& clock, const discovery::Session& table,
            int64_t index);
  BatchDisk(const BatchDisk&) = delete;
  BatchDisk& operator=(const BatchDisk&) = delete;

  discovery::Session& session() { return session_; }
  const discovery::TDeviceTable& entry() const { return session_.Selected(); }
  QStringList FormatLog() const { return log_.Lines(); }
  Logs& logs() { return logs_; }

  // Stops the disk after its current block, writing or reading back, for a
  // limit it breached: the run then ends aborted with `reason`.
  void StopForWatchdog(const QString& reason);
  QString WatchdogReason() const;

  // What the worker has done so far, and the request to stop after the current block.
  DiskCounters counters;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> verifying{false};
  std::atomic<int64_t> readBackBytes{0};  // what the read-back reads, once it has begun
  std::atomic<bool> finished{false};
  LatestSpeedSample latestSample;

  RunResult result;
  QString unavailable;      // why the disk could not be opened or claimed; empty when it could
  QStringList volumeNames;  // the mounted volumes the run takes out of use
  QStringList busyVolumes;  // those of them someone keeps busy (found by CheckBatchDisk)
  QStringList heldParts;    // the parts no volume stands for that someone holds (found by CheckBatchDisk)
  bool writeProtected = false;
  VolumeHandleList volumes;  // taken, in order
  bool claimed = false;
  ResumeDecision resume;  // an interrupted full run of the disk gone on with, and its journal

 private:
  mutable QMutex watchdogMutex_;
  QString watchdogReason_;
  CollectedFormatLog log_;
  Logs logs_;
  ObservedPlatform platform_;
  discovery::Session session_;
};

// Before the question: the journal the disk's full run keeps in
// `journalFolder` and, when `resume` asks for it (--resume), the interrupted
// run gone on with if the disk is the same disk; a resume that cannot be made
// leaves the disk unavailable with the reason.
void DecideBatchResume(BatchDisk& disk, const QString& journalFolder, bool quick, bool resume);

// The mounted volumes of the disk, as the claim will take them.
QStringList VolumesOfBatchDisk(BatchDisk& disk);

// Opens the disk for the run without sharing; false, with the reason in
// `unavailable`, when someone else holds it.
bool OpenBatchDisk(BatchDisk& disk);

// What a run of the opened disk would meet, found without writing or taking
// anything out of use: write protection, the mounted volumes and who keeps
// them busy, who holds its other partitions or the disk as a whole (swap,
// md/dm, another program), and, for a disk without mounted volumes, whether
// it can be claimed now. False, with the reason in `unavailable`, when the
// run could not start.
bool CheckBatchDisk(BatchDisk& disk);

// Takes the disk's volumes out of use and claims the whole disk; false, with
// the reason in `unavailable` and every volume given back, when one of them or
// the disk is in use, or when `stop` answers true on the way.
bool ClaimBatchDisk(BatchDisk& disk, const StopCheck& stop);

// Gives the claim and the volumes back; the volumes mount again only where
// nothing was written. Closes the disk's handle.
void ReleaseBatchDisk(BatchDisk& disk);

// The writes and the read-back `readBack` asks for (as a single run makes
// them), on the calling thread; the result goes to `disk.result`. A watchdog
// stop that cut the writes or the read-back short ends it aborted with its
// reason; one that came after the last block leaves the outcome of the writes.
// `reportPath` is named in the log line that sums up unwritten sectors.
void RunBatchDisk(BatchDisk& disk, const MonotonicClock& clock, bool quick, ReadBackChoice readBack,
                  const QString& reportPath);

// A result for a disk that was never written: `outcome` (refused or
// cancelled) with the reason, the range the run would have written.
RunResult UnwrittenResult(const BatchDisk& disk, bool quick, RunOutcome outcome, const QString& reason,
                          const QDateTime& started);

}  // namespace bramlex::format
