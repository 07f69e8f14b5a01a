#pragma once
// Self-tests of the chosen drive, ATA or NVMe alike: the log as text and
// JSON, starting and aborting a test, and following its progress. The tests
// only read the medium: they need no claim on the disk and run while it is in use.

#include <QStringList>
#include <optional>
#include <vector>

#include "ata/ata_transport.h"
#include "common/json_document.h"
#include "discovery/session.h"
#include "drive_report/drive_protocol.h"
#include "nvme/nvme_transport.h"

namespace bramlex::report {

// One entry of a drive's self-test log, in words and in JSON keys.
struct SelfTestEntry {
  QString typeKey;  // "short", "extended", "conveyance", "other"
  QString type;
  QString statusKey;  // "completed", "aborted", "interrupted", "failed", "in_progress", ...
  QString status;
  bool failed = false;  // the test found a fault
  uint64_t powerOnHours = 0;
  std::optional<uint64_t> failingLba;
};

std::vector<SelfTestEntry> AtaSelfTestEntries(const ata::AtaDataBlock& log);
std::vector<SelfTestEntry> NvmeSelfTestEntries(const nvme::NvmeSelfTestBlock& log);

// The log under its title, a table, or the line that it is empty; `entries`
// none: the line that the drive keeps no log.
QStringList SelfTestLogLines(const std::optional<std::vector<SelfTestEntry>>& entries);
// One entry: {"type", "status", "failed", "power_on_hours", "failing_lba"}.
Json SelfTestEntryJson(const SelfTestEntry& entry);
// "self_tests": one object per entry, null when the drive keeps no log.
Json SelfTestLogJson(const std::optional<std::vector<SelfTestEntry>>& entries);

enum class SelfTestKind { Short, Extended, Conveyance, Abort };

struct SelfTestCommandResult {
  bool accepted = false;
  QString message;  // what happened, in the program's words
};

// Starts the test (or aborts the running one) on the chosen drive.
SelfTestCommandResult RunSelfTestCommand(discovery::Session& session, SelfTestKind kind);

struct SelfTestProgress {
  bool known = false;  // the drive answered
  bool running = false;
  int percentDone = 0;                  // of the running test
  std::optional<SelfTestEntry> newest;  // the log's newest entry, once no test runs
  QString Text() const;                 // one line: progress, or the newest result
};

// Asks the chosen drive how its self-test is going.
SelfTestProgress ReadSelfTestProgress(discovery::Session& session);

}  // namespace bramlex::report
