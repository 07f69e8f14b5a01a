#pragma once
// The disks of a station's session: which are new (a bay or a dock filled
// while others run), which wait for the operator, run, or have ended, and
// which the configuration leaves out. A disk whose run completed is not taken
// again while the station runs; one whose run ended otherwise (pulled out,
// refused) is taken again when it comes back.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/station/station_config.h"
#include "app/station/station_disks.h"

namespace bramlex::station {

enum class RunState { Waiting, Running, Ended };

// What the last progress event of a disk's run said.
struct RunProgress {
  QString phase;  // "write", "verify", "erase"
  double percent = 0;
  double mbPerSecond = 0;
  std::optional<int64_t> elapsedSeconds, leftSeconds;
  std::optional<int> temperatureC;
};

struct TrackedDisk {
  StationDisk disk;
  RunState state = RunState::Waiting;
  bool present = true;
  QString method;  // what the run does: "zero-fill", "quick", a drive-erase method
  RunProgress progress;
  QString outcome;  // the run's outcome key ("completed", "aborted" ...), empty until it ended
  QString endReason;
  QStringList files;     // the run's reports, signatures and certificate, as saved
  QStringList problems;  // what went wrong around the run (a signature, a certificate, an upload)
  int exitCode = 0;
  bool resumed = false;        // the run went on from the journal of an interrupted one
  bool resumeRefused = false;  // a run from the journal did not start: the disk is wiped from the start
  int uploadsFailed = 0;
};

class StationTracker {
 public:
  explicit StationTracker(StationConfig config) : config_(std::move(config)) {}

  struct Changes {
    std::vector<size_t> added;  // indices of disks new to the session, Waiting
    QStringList leftOut;        // "disk: why", once per disk the configuration leaves out
    std::vector<size_t> gone;   // indices of running disks no longer present
  };
  // The disks present now.
  Changes Update(const std::vector<StationDisk>& present);

  std::vector<TrackedDisk>& Disks() { return disks_; }
  const std::vector<TrackedDisk>& Disks() const { return disks_; }
  std::vector<size_t> Waiting() const;
  bool AnyRunning() const;
  // Every disk taken in has ended (none waits, none runs).
  bool AllEnded() const { return Waiting().empty() && !AnyRunning(); }

 private:
  StationConfig config_;
  std::vector<TrackedDisk> disks_;
  QStringList leftOutKeys_;
};

}  // namespace bramlex::station
