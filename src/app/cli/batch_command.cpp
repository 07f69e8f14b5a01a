#include "app/cli/batch_command.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/cli/batch_progress.h"
#include "app/cli/batch_reports.h"
#include "app/cli/cli_texts.h"
#include "app/cli/disk_names.h"
#include "app/cli/drive_temperature.h"
#include "app/cli/format_outcome.h"
#include "app/cli/interrupt.h"
#include "certificate/signed_reports.h"
#include "certificate/signing_key_store.h"
#include "common/formatters.h"
#include "common/host_identity.h"
#include "common/json_document.h"
#include "common/log_sinks.h"
#include "discovery/chooser.h"
#include "format/batch_run.h"
#include "format/monotonic_clock.h"
#include "format/watchdog.h"
#include "format/zero_fill.h"

namespace bramlex::cli {
namespace {

constexpr int64_t kTickMs = 200;
constexpr int64_t kTemperatureEveryMs = 60'000;
constexpr int64_t kTerminalProgressEveryMs = 1'000;
constexpr int64_t kPlainProgressEveryMs = 5'000;

// The worse of two exit codes, as the outcomes order them: done, done without
// a report, failed, stopped by a signal.
int WorseExitCode(int a, int b) {
  const auto rank = [](int code) {
    switch (code) {
      case kExitDone: return 0;
      case kExitNoReport: return 1;
      case kExitFailed: return 2;
      default: return 3;
    }
  };
  return rank(b) > rank(a) ? b : a;
}

class NoLogView final : public LogView {
 public:
  void AppendFormatLine(const QString&) override {}
  void AppendDebugLine(const QString&) override {}
  void AppendDetailsLine(const QString&) override {}
  void AppendSmartLine(const QString&) override {}
};

// One disk of the batch as the main thread keeps it.
struct DiskState {
  DiskState(discovery::Session& table, int64_t index, const WallClock& clock, Logs& monitorLogs,
            const format::WatchdogLimits& limits)
      : disk(table.platform, table.errors, clock, table, index),
        monitor(table.platform, monitorLogs, table.errors),
        watchdog(limits) {
    monitor.DeviceTable = table.DeviceTable;
    monitor.DeviceCount = table.DeviceCount;
    monitor.SelectedDevice = index;
    monitor.DeviceChosen = true;
  }

  format::BatchDisk disk;
  discovery::Session monitor;  // the drive's temperature, asked from the main thread through the disk's handle
  format::Watchdog watchdog;
  int64_t temperatureAtMs = -kTemperatureEveryMs;  // the first reading comes at the start
  QString watchdogReason;
  bool skipped = false;
  bool ran = false;
  bool endSeen = false;  // the main thread has seen the end of its run
  QString reportPath;
  std::thread worker;
};

// The journal a full run keeps for its resume lives beside the reports. A
// benchmark build (BRAMLEX_BENCHMARK_SWITCHES) keeps none when
// BRAMLEX_BENCH_NO_JOURNAL is set, so that bench/ can measure what the journal
// costs; a shipped build has no such switch.
bool MeasuredWithoutJournal() {
#ifdef BRAMLEX_BENCHMARK_SWITCHES
  return qEnvironmentVariableIsSet("BRAMLEX_BENCH_NO_JOURNAL");
#else
  return false;
#endif
}

const QString kBenchNoJournal = QStringLiteral("Журнал не ведётся: сборка для измерений, BRAMLEX_BENCH_NO_JOURNAL.");

QString SignalName(int signal) {
  switch (signal) {
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return signal > 0 ? QStringLiteral("сигнал %1").arg(signal) : QString();
  }
}

QString DiskLabel(const discovery::TDeviceTable& entry) {
  return BatchDiskLabel(entry.DeviceNumber, entry.Location.systemPath);
}

QString DescribeDisk(const DiskState& state) {
  const discovery::TDeviceTable& entry = state.disk.entry();
  const discovery::TIdentifyDeviceData& id = entry.IdentifyData;
  QStringList parts{QString::number(entry.DeviceNumber), entry.Location.systemPath};
  parts << (entry.Location.stableName.isEmpty() ? kBatchNoStableName : entry.Location.stableName);
  parts << id.Model.trimmed();
  parts << BatchSerialText(id.SN.trimmed());
  parts << BatchBytesText(FormatThousands(id.LBA * id.SectorSize));
  parts << BatchVolumesText(state.disk.volumeNames);
  return QStringLiteral("  ") + parts.join(QStringLiteral("  "));
}

// The question: every disk, then the number of disks to type.
enum class Answer { Confirmed, Declined, NoAnswer, Interrupted };

Answer Confirm(const std::vector<std::unique_ptr<DiskState>>& states, const CliOptions& options, Console& console,
               const ConsoleFormatView::LineReader& readLine) {
  int count = 0;
  QStringList lines;
  for (const auto& state : states) {
    if (state->skipped) continue;
    ++count;
    lines << DescribeDisk(*state);
  }
  console.Err(BatchQuestionHead(count));
  for (const QString& line : lines) console.Err(line);
  for (const auto& state : states) {
    if (state->skipped) console.Err(BatchDiskSkipped(DiskLabel(state->disk.entry()), state->disk.unavailable));
  }
  console.Err(BatchQuestionMode(options.quick, format::kQuickWipeBytes));
  if (options.yes) return Answer::Confirmed;
  console.Prompt(BatchQuestionPrompt(count));
  QString answer;
  if (!readLine(answer)) return InterruptRequested() ? Answer::Interrupted : Answer::NoAnswer;
  return answer.trimmed() == QString::number(count) ? Answer::Confirmed : Answer::Declined;
}

int DryRun(std::vector<std::unique_ptr<DiskState>>& states, const CliOptions& options, Console& console) {
  int ready = 0;
  Json rows = Json::array();
  for (auto& state : states) {
    format::BatchDisk& disk = state->disk;
    const discovery::TDeviceTable& entry = disk.entry();
    const bool ok = format::CheckBatchDisk(disk);
    if (ok) ++ready;
    if (options.json) {
      rows.push_back({{"disk", static_cast<int64_t>(entry.DeviceNumber)},
                      {"path", entry.Location.systemPath},
                      {"stable_name", entry.Location.stableName},
                      {"serial", entry.IdentifyData.SN.trimmed()},
                      {"bytes", format::PlannedRun(entry, false).endByte},
                      {"volumes", disk.volumeNames},
                      {"busy_volumes", disk.busyVolumes},
                      {"held_parts", disk.heldParts},
                      {"write_protected", disk.writeProtected},
                      {"ready", ok},
                      {"problem", ok ? Json(nullptr) : Json(disk.unavailable)}});
    } else {
      console.Out(DescribeDisk(*state));
      console.Out(ok ? kBatchDryRunDiskReady : BatchDryRunDiskNotReady(disk.unavailable));
    }
  }
  const bool canStart = ready == static_cast<int>(states.size()) || (options.skipUnavailable && ready > 0);
  if (options.json) {
    console.OutText(QString::fromUtf8(JsonLine({{"event", "dry_run"}, {"can_start", canStart}, {"disks", rows}})));
  } else {
    console.Out(BatchDryRunEnd(canStart));
  }
  return canStart ? kExitDone : kExitFailed;
}

std::vector<DiskSnapshot> Snapshots(const std::vector<std::unique_ptr<DiskState>>& states, int64_t elapsedMs,
                                    bool quick) {
  std::vector<DiskSnapshot> shots;
  for (const auto& state : states) {
    if (!state->ran) continue;
    const format::BatchDisk& disk = state->disk;
    DiskSnapshot shot;
    shot.entry = &disk.entry();
    shot.verifying = disk.verifying.load();
    shot.finished = disk.finished.load();
    shot.total =
        shot.verifying ? disk.readBackBytes.load() : format::BytesToWrite(format::PlannedRun(disk.entry(), quick));
    shot.done = shot.verifying ? disk.counters.bytesRead.load() : disk.counters.bytesWritten.load();
    shot.elapsedMs = elapsedMs;
    shot.failedWrites = disk.counters.failedWrites.load();
    shot.temperature = state->watchdog.LastTemperature();
    shot.sample = disk.latestSample.Load();
    shots.push_back(shot);
  }
  return shots;
}

// Creates every disk's report files and the batch's, empty, before anything
// is written; at the first that cannot be made, removes those made and says
// whose and why (empty when all were made).
QString ReserveReports(const std::vector<std::unique_ptr<DiskState>>& states, const QString& batchReportPath) {
  QStringList made;
  const auto reserve = [&](const QString& path, const QString& whose) {
    const QString problem = ReserveBatchReportFiles(path);
    if (problem.isEmpty()) made << path;
    return problem.isEmpty() ? QString() : BatchReportNotMade(whose, problem);
  };
  QString refusal;
  for (const auto& state : states) {
    refusal = reserve(state->reportPath, BatchDiskReportWhose(DiskLabel(state->disk.entry())));
    if (!refusal.isEmpty()) break;
  }
  if (refusal.isEmpty()) refusal = reserve(batchReportPath, kBatchReportWhose);
  if (!refusal.isEmpty()) {
    for (const QString& path : made) DropBatchReportFiles(path);
  }
  return refusal;
}

void ReadTemperature(DiskState& state, int64_t nowMs) {
  if (nowMs - state.temperatureAtMs < kTemperatureEveryMs) return;
  state.temperatureAtMs = nowMs;
  state.monitor.DeviceHandle = state.disk.session().DeviceHandle;
  if (const auto celsius = DriveTemperature(state.monitor)) state.watchdog.Temperature(*celsius);
}

void StopOnBreach(DiskState& state) {
  if (state.watchdog.Breach().isEmpty() || !state.watchdogReason.isEmpty() || state.disk.finished.load()) return;
  state.watchdogReason = state.watchdog.Breach();
  state.disk.StopForWatchdog(state.watchdogReason);
}

// The batch in its phases, each ending it early with its exit code where it must.
class BatchFormat {
 public:
  BatchFormat(discovery::Session& session, const CliOptions& options, Console& console,
              const ConsoleFormatView::LineReader& readLine)
      : session_(session), options_(options), console_(console), readLine_(readLine) {
    limits_.maxTemperatureC = options.maxTemperature;
    limits_.minMbPerSecond = options.minSpeed;
    limits_.stallSeconds = options.stallSeconds;
  }

  // The names, resolved against the list just made; one disk named twice is refused.
  std::optional<int> Resolve() {
    for (const QString& name : options_.disks) {
      const ResolvedDisk resolved = ResolveDiskName(session_, name);
      if (!resolved.ok()) {
        console_.ErrText(resolved.refusal);
        return resolved.exitCode;
      }
      if (std::find(indices_.begin(), indices_.end(), resolved.index) != indices_.end()) {
        const discovery::TDeviceTable& entry = session_.DeviceTable[resolved.index];
        console_.Err(BatchDiskNamedTwice(entry.DeviceNumber, entry.Location.systemPath, name));
        return kExitUsage;
      }
      indices_.push_back(resolved.index);
    }
    return std::nullopt;
  }

  // Every disk opened without sharing; one too small is not opened.
  void Open() {
    for (const int64_t index : indices_) {
      auto state = std::make_unique<DiskState>(session_, index, wallClock_, monitorLogs_, limits_);
      if (session_.DeviceTable[index].IdentifyData.LBA < discovery::kMinimumDeviceSectors) {
        state->disk.unavailable = BatchDiskTooSmall(discovery::kMinimumDeviceSectors);
      } else if (format::OpenBatchDisk(state->disk)) {
        const bool journal = !MeasuredWithoutJournal();
        format::DecideBatchResume(state->disk, journal ? BatchReportFolder(options_.reportDir) : QString(),
                                  options_.quick, options_.resume);
        if (!journal) state->disk.resume.lines << kBenchNoJournal;
        // Two disks that give one serial number would share one journal: the second keeps none.
        for (const auto& other : states_) {
          if (state->disk.resume.journalPath.isEmpty() ||
              other->disk.resume.journalPath != state->disk.resume.journalPath) {
            continue;
          }
          if (!state->disk.resume.refusal.isEmpty()) state->disk.unavailable.clear();
          state->disk.resume = {};
          state->disk.resume.lines << BatchNoJournalSameSerial(DiskLabel(other->disk.entry()));
        }
      }
      states_.push_back(std::move(state));
    }
  }

  int DryRun() {
    const int code = cli::DryRun(states_, options_, console_);
    CloseAll();
    return code;
  }

  // The disks that cannot be had are left out, or refuse the batch.
  std::optional<int> TakeUsable() {
    int usable = 0;
    for (auto& state : states_) {
      if (state->disk.unavailable.isEmpty()) {
        state->disk.volumeNames = format::VolumesOfBatchDisk(state->disk);
        ++usable;
        continue;
      }
      console_.Err(BatchDiskUnavailable(DiskLabel(state->disk.entry()), state->disk.unavailable));
      state->skipped = true;
    }
    if (usable < static_cast<int>(states_.size()) && (!options_.skipUnavailable || usable == 0)) {
      console_.Err(usable == 0 ? kBatchNoDiskAvailable : kBatchNotStartedSkipUnavailable);
      CloseAll();
      return kExitFailed;
    }
    return std::nullopt;
  }

  std::optional<int> Confirm() {
    ClearInterruptRequest();
    InstallInterruptHandler();
    // Output nobody reads any more (`--json | head`) ends the batch as a hang-up does, as it ends a single run.
    console_.OnOutputLost([] { RequestInterrupt(SIGHUP); });
    const Answer answer = cli::Confirm(states_, options_, console_, readLine_);
    if (answer == Answer::Confirmed) return std::nullopt;
    console_.Err(QString());
    console_.Err(answer == Answer::Interrupted ? kFormatInterrupted
                 : answer == Answer::NoAnswer  ? kBatchNoAnswer
                                               : kBatchNotConfirmed);
    CloseAll();
    return answer == Answer::Interrupted ? SignalExitCode(InterruptSignal()) : kExitFailed;
  }

  // As for a single run, every report has its place before the first write,
  // and a report that cannot be made refuses the batch before any disk is taken.
  std::optional<int> ReserveReports() {
    started_ = QDateTime::currentDateTime();
    const QString folder = BatchReportFolder(options_.reportDir);
    QStringList planned;
    for (auto& state : states_) {
      state->reportPath = PlanBatchDiskReport(folder, started_, state->disk.entry(), planned);
      planned << state->reportPath;
    }
    batchReportPath_ = PlanBatchReport(folder, started_, planned);
    const QString refusal = cli::ReserveReports(states_, batchReportPath_);
    if (refusal.isEmpty()) return std::nullopt;
    CloseAll();
    console_.Err(kBatchNotStartedBecause + refusal);
    if (options_.json) {
      BatchSummary summary;
      summary.started = started_;
      summary.quick = options_.quick;
      summary.exitCode = kExitFailed;
      for (auto& state : states_) {
        Unwritten(*state, format::RunOutcome::Refused, refusal);
        BatchDiskRow row;
        row.entry = state->disk.entry();
        row.result = state->disk.result;
        row.skipped = state->skipped;
        console_.OutText(QString::fromUtf8(EndEvent(row)));
        summary.disks.push_back(row);
      }
      summary.finished = QDateTime::currentDateTime();
      console_.OutText(QString::fromUtf8(BatchEndEvent(summary, QString())));
    }
    return kExitFailed;
  }

  // Every disk is claimed before the first byte goes to any of them; true when
  // the batch can run. When it cannot, every disk is released with its reason.
  bool Claim() {
    DiskState* failed = nullptr;
    const format::StopCheck stop = [] { return InterruptRequested(); };
    for (auto& state : states_) {
      if (state->skipped) continue;
      if (InterruptRequested()) break;
      if (format::ClaimBatchDisk(state->disk, stop)) continue;
      if (InterruptRequested()) break;
      console_.Err(BatchDiskNotClaimed(DiskLabel(state->disk.entry()), state->disk.unavailable));
      if (options_.skipUnavailable) {
        state->skipped = true;
        continue;
      }
      failed = state.get();
      break;
    }
    const bool interruptedEarly = InterruptRequested();
    const bool anyClaimed = std::any_of(states_.begin(), states_.end(), [](const auto& s) { return s->disk.claimed; });
    if (failed == nullptr && !interruptedEarly && anyClaimed) return true;
    for (auto& state : states_) {
      const bool wasClaimed = state->disk.claimed;
      format::ReleaseBatchDisk(state->disk);
      if (interruptedEarly) {
        Unwritten(*state, format::RunOutcome::Cancelled,
                  format::kCancelledBeforeWriting + QLatin1Char(' ') +
                      BatchStoppedBySignalLine(SignalName(InterruptSignal())));
      } else if (state.get() == failed || state->skipped) {
        Unwritten(*state, format::RunOutcome::Refused, state->disk.unavailable);
      } else {
        Unwritten(*state, format::RunOutcome::Refused,
                  BatchDiskLeftUnwritten(DiskLabel(failed != nullptr ? failed->disk.entry() : state->disk.entry()),
                                         wasClaimed));
      }
    }
    if (failed != nullptr) console_.Err(kBatchCancelledBeforeFirstWrite);
    return false;
  }

  // One worker per claimed disk; this thread shows the progress, reads the
  // temperatures, keeps the watchdogs and passes a signal on to every disk.
  void Run() {
    format::SteadyMonotonicClock clock;
    const int64_t startMs = clock.NowMs();
    // The read-back of a single run: everything with --verify, none with --no-verify, else the default check.
    const format::ReadBackChoice readBack = options_.verify     ? format::ReadBackChoice::Everything
                                            : options_.noVerify ? format::ReadBackChoice::None
                                                                : format::ReadBackChoice::Default;
    for (auto& state : states_) {
      if (!state->disk.claimed) continue;
      state->ran = true;
      ReadTemperature(*state, 0);
      StopOnBreach(*state);
      if (options_.json) {
        console_.OutText(QString::fromUtf8(
            StartEvent(state->disk.entry(), format::PlannedRun(state->disk.entry(), options_.quick))));
      }
    }
    const CliOptions& options = options_;
    for (auto& state : states_) {
      if (!state->ran) continue;
      DiskState* s = state.get();
      s->worker = std::thread([this, s, &clock, &options, readBack] {
        format::RunBatchDisk(s->disk, clock, options.quick, readBack, s->reportPath);
        // The end of a disk's run is seen at once, not on the next tick.
        { const std::lock_guard lock(endMutex_); }
        ended_.notify_all();
      });
    }
    const int64_t showEvery =
        options_.json || !console_.ProgressIsLive() ? kPlainProgressEveryMs : kTerminalProgressEveryMs;
    int64_t shownAt = -showEvery;  // the first lines at once
    bool signalled = false;
    for (;;) {
      const bool allDone =
          std::all_of(states_.begin(), states_.end(), [](const auto& s) { return !s->ran || s->disk.finished.load(); });
      const int64_t now = clock.NowMs() - startMs;
      if (InterruptRequested() && !signalled) {
        signalled = true;
        for (auto& state : states_) state->disk.stopRequested = true;
      }
      for (auto& state : states_) {
        if (!state->ran || state->disk.finished.load()) continue;
        state->watchdog.Progress(now, state->disk.counters.bytesWritten.load() + state->disk.counters.bytesRead.load());
        ReadTemperature(*state, now);
        StopOnBreach(*state);
      }
      if (allDone || now - shownAt >= showEvery) {
        shownAt = now;
        const std::vector<DiskSnapshot> shots = Snapshots(states_, now, options_.quick);
        if (options_.json) {
          for (const DiskSnapshot& shot : shots) console_.OutText(QString::fromUtf8(ProgressEvent(shot)));
        } else {
          QStringList lines;
          for (const DiskSnapshot& shot : shots) lines << ProgressLine(shot);
          console_.ProgressLines(lines);
        }
      }
      if (allDone) break;
      std::unique_lock lock(endMutex_);
      ended_.wait_for(lock, std::chrono::milliseconds(kTickMs), [&] {
        return std::any_of(states_.begin(), states_.end(),
                           [](const auto& st) { return st->ran && st->disk.finished.load() && !st->endSeen; });
      });
      for (auto& st : states_) st->endSeen = st->ran && st->disk.finished.load();
    }
    console_.EndProgressLines();
    for (auto& state : states_) {
      if (state->worker.joinable()) state->worker.join();
    }
    const QString signalName = SignalName(InterruptSignal());
    for (auto& state : states_) {
      format::BatchDisk& disk = state->disk;
      if (!state->ran) {
        format::ReleaseBatchDisk(disk);
        Unwritten(*state, format::RunOutcome::Refused, disk.unavailable);
        continue;
      }
      if (signalled && disk.result.outcome == format::RunOutcome::Cancelled) {
        disk.result.endReason = BatchStoppedBySignalReason(signalName);
        disk.logs().AddFormatLog(BatchStoppedBySignalLine(signalName));
      }
      format::ReleaseBatchDisk(disk);
    }
  }

  // The reports: one per disk, then the batch's; the exit code is the worst of the disks'.
  int Report() {
    BatchSummary summary;
    summary.started = started_;
    summary.quick = options_.quick;
    summary.stoppedBy = InterruptRequested() ? SignalName(InterruptSignal()) : QString();
    const int cancelledCode = SignalExitCode(InterruptSignal());
    int exitCode = kExitDone;
    bool anyRun = false;
    summary.host = ReadHostIdentity();
    // Each report is signed and recorded in the ledger of its folder, as a single run's is.
    const certificate::LoadedKey key = certificate::LoadOrCreateSigningKey(certificate::SigningKeyFolder());
    for (auto& state : states_) {
      BatchDiskRow row;
      row.entry = state->disk.entry();
      row.result = state->disk.result;
      row.result.host = summary.host;
      row.result.unsignedReason = key.key ? QString() : key.error;
      row.minTemperature = state->watchdog.MinTemperature();
      row.maxTemperature = state->watchdog.MaxTemperature();
      row.skipped = state->skipped;
      const QByteArray json = BatchDiskReportJson(row);
      const format::ReportFiles saved = SaveBatchDiskReport(state->reportPath, row);
      state->disk.logs().AddFormatLog(format::ReportSavedLine(saved));
      bool unsignedReport = false;
      if (saved.Saved()) {
        row.reportPath = saved.textPath;
        row.reportJsonPath = saved.jsonPath;
        row.reportSha256 = QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex());
        const certificate::RecordedReport recorded = certificate::SignAndRecord(saved.jsonPath, json, key);
        for (const QString& line : recorded.lines) state->disk.logs().AddFormatLog(line);
        unsignedReport = recorded.fingerprint.isEmpty();
      } else {
        row.result.reportProblem = saved.problem;
      }
      if (!row.skipped) {
        anyRun = true;
        const int code = ExitCodeOf(row.result, cancelledCode);
        // A report without its signature proves nothing: the disk is not done as asked.
        exitCode = WorseExitCode(exitCode, code == kExitDone && unsignedReport ? kExitNoReport : code);
      }
      if (options_.json) {
        for (const format::FailedRange& range : row.result.failed) {
          console_.OutText(QString::fromUtf8(FailedRangeEvent(row.entry, range)));
        }
        console_.OutText(QString::fromUtf8(EndEvent(row)));
      } else {
        console_.Out(
            BatchDiskEndLine(DiskLabel(row.entry), format::OutcomeText(row.result.outcome), row.result.endReason));
        for (const QString& line : state->disk.FormatLog()) console_.Out(line);
      }
      summary.disks.push_back(row);
    }
    if (!anyRun) exitCode = kExitFailed;
    summary.exitCode = exitCode;
    summary.finished = QDateTime::currentDateTime();
    const format::ReportFiles batchReport = SaveBatchReport(batchReportPath_, summary);
    if (options_.json) {
      console_.OutText(
          QString::fromUtf8(BatchEndEvent(summary, batchReport.Saved() ? batchReport.jsonPath : QString())));
    } else {
      console_.Out(BatchEndLine(format::OutcomeText(WorstOutcome(summary.disks)), exitCode));
    }
    console_.Err(format::ReportSavedLine(batchReport, kBatchReportSubject));
    if (batchReport.Saved()) {
      for (const QString& line :
           certificate::SignAndRecord(batchReport.jsonPath, BatchReportJson(summary), key).lines) {
        console_.Err(line);
      }
    }
    return exitCode;
  }

 private:
  void CloseAll() {
    for (auto& state : states_) format::ReleaseBatchDisk(state->disk);
  }
  void Unwritten(DiskState& state, format::RunOutcome outcome, const QString& reason) const {
    state.disk.result = format::UnwrittenResult(state.disk, options_.quick, outcome, reason, started_);
  }

  discovery::Session& session_;
  const CliOptions& options_;
  Console& console_;
  const ConsoleFormatView::LineReader& readLine_;
  SystemWallClock wallClock_;
  NoLogView noLog_;
  Logs monitorLogs_{noLog_, wallClock_};
  format::WatchdogLimits limits_;
  std::vector<int64_t> indices_;
  std::vector<std::unique_ptr<DiskState>> states_;
  std::mutex endMutex_;
  std::condition_variable ended_;  // a disk's worker has ended its run
  QDateTime started_;
  QString batchReportPath_;
};

}  // namespace

QString BatchHelpText() {
  return QStringLiteral(
      "\n"
      "Имена дисков и пакетная очистка:\n"
      "  Диск можно назвать номером N, путём устройства (/dev/sdb), именем из /dev/disk/by-id/...\n"
      "  или serial=СЕРИЙНЫЙ_НОМЕР. В сценариях называйте диски по by-id или serial: номера\n"
      "  сдвигаются, когда диск подключают или отключают. Имя, которому не подходит ни один диск\n"
      "  или подходят несколько, отклоняется (код 2) со списком дисков.\n"
      "  format ДИСК [ДИСК ...]  очищает несколько дисков сразу, по потоку на диск. Один вопрос\n"
      "                     перечисляет все диски; для подтверждения вводится число дисков.\n"
      "                     Все диски захватываются до первой записи: если не удался хотя бы один,\n"
      "                     ничего не записывается и все тома монтируются снова.\n"
      "  --skip-unavailable (format) пропустить недоступные диски вместо отказа от всего пакета.\n"
      "  --dry-run          (format) только проверить: тома и кто их занял, владельцы, защиту от\n"
      "                     записи; ничего не записывается и не отключается.\n"
      "  --report-dir ПАПКА (format) отчёты каждого диска и отчёт пакета — в эту папку.\n"
      "  --json             (format) поток строк JSON: start, progress, failed_range, end, batch_end.\n"
      "  --max-temperature C, --min-speed МБ/с, --stall-seconds S\n"
      "                     (format) сторож: диск, вышедший за предел, останавливается после\n"
      "                     текущего блока (итог aborted с причиной), остальные продолжают.\n"
      "  Код завершения пакета — худший из итогов его дисков.\n");
}

int RunBatchFormat(discovery::Session& session, const CliOptions& options, Console& console,
                   const ConsoleFormatView::LineReader& readLine) {
  BatchFormat batch(session, options, console, readLine);
  if (const auto refused = batch.Resolve()) return *refused;
  batch.Open();
  if (options.dryRun) return batch.DryRun();
  if (const auto refused = batch.TakeUsable()) return *refused;
  if (const auto declined = batch.Confirm()) return *declined;
  if (const auto refused = batch.ReserveReports()) return *refused;
  if (batch.Claim()) batch.Run();
  return batch.Report();
}

}  // namespace bramlex::cli
