#include "format/resume_run.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "common/formatters.h"
#include "format/device_requests.h"
#include "format/failed_sectors.h"
#include "format/format_preparation.h"
#include "format/zero_buffer.h"
#include "format/zero_fill.h"

namespace bramlex::format {
namespace {

QString ReadBackKey(ReadBackChoice choice) {
  switch (choice) {
    case ReadBackChoice::Default: return QStringLiteral("default");
    case ReadBackChoice::Everything: return QStringLiteral("everything");
    case ReadBackChoice::None: return QStringLiteral("none");
  }
  return {};
}

struct FreeBytes {
  void operator()(uint8_t* bytes) const { std::free(bytes); }
};

}  // namespace

ResumeDecision DecideResume(discovery::Session& session, FormatView& view, const QString& journalFolder, bool quick) {
  ResumeDecision decision;
  const QString folder = quick ? QString() : journalFolder;
  if (folder.isEmpty()) {
    if (view.ResumeRequested()) {
      decision.lines << (quick ? QStringLiteral("Быстрая очистка не продолжается: она начнётся с начала.")
                               : QStringLiteral("Без отчёта журнал не ведётся: форматирование начнётся с начала."));
    }
    return decision;
  }
  const discovery::TDeviceTable& entry = session.Selected();
  decision.journalPath = JournalPath(folder, entry);
  QString problem;
  const std::optional<ResumeJournal> found = LoadJournal(decision.journalPath, &problem);
  if (!found && problem.isEmpty()) {
    if (view.ResumeRequested()) {
      decision.lines << (QStringLiteral("Журнал прерванного форматирования не найден (") + decision.journalPath +
                         QStringLiteral("): форматирование начнётся с начала."));
    }
    return decision;
  }
  const int64_t total = PlannedRun(entry, false).endByte;
  if (!view.AskResume(found ? JournalSummary(*found, total) : problem)) {
    decision.lines << (QStringLiteral("Прерванное форматирование не продолжается: форматирование начнётся с начала."));
    return decision;
  }
  QString mismatch = found ? JournalMismatch(*found, entry) : problem;
  if (mismatch.isEmpty()) {
    const int64_t sectorSize = entry.IdentifyData.SectorSize;
    DeviceRequests device(session.platform, session.DeviceHandle, view, sectorSize);
    const std::size_t size = (static_cast<std::size_t>(sectorSize) + ZeroBuffer::kAlignment - 1) /
                             ZeroBuffer::kAlignment * ZeroBuffer::kAlignment;
    std::unique_ptr<uint8_t, FreeBytes> buffer(static_cast<uint8_t*>(std::aligned_alloc(ZeroBuffer::kAlignment, size)));
    if (!buffer) throw std::bad_alloc();
    mismatch = SampledSectorsMismatch(*found, [&](int64_t lba) -> std::optional<QByteArray> {
      if (!device.ReadAt(lba * sectorSize, buffer.get(), sectorSize).ok) return std::nullopt;
      return QByteArray(reinterpret_cast<const char*>(buffer.get()), static_cast<qsizetype>(sectorSize));
    });
  }
  if (!mismatch.isEmpty()) {
    decision.refusal = QStringLiteral("продолжение невозможно: ") + mismatch;
    decision.lines << (QStringLiteral("Прерванное форматирование не может быть продолжено: ") + mismatch +
                       QLatin1Char('.'));
    decision.lines << (QStringLiteral("Ничего не записано. Форматирование можно начать с начала."));
    return decision;
  }
  decision.resumeFrom = found;
  decision.lines << (QStringLiteral("Продолжение прерванного форматирования: ") + JournalSummary(*found, total) +
                     QLatin1Char('.'));
  return decision;
}

QString ResumeConfirmationLine(const ResumeDecision& decision, int64_t totalBytes) {
  if (!decision.resumeFrom) return {};
  const ResumeJournal& journal = *decision.resumeFrom;
  return QStringLiteral("Продолжение прерванного форматирования: с байта %1 (%2%), попытка %3")
      .arg(FormatThousands(journal.flushedTo))
      .arg(totalBytes > 0 ? journal.flushedTo * 100 / totalBytes : 0)
      .arg(journal.attempts.size() + 1);
}

std::optional<RunJournal> StartJournal(const ResumeDecision& decision, const discovery::TDeviceTable& entry,
                                       ReadBackChoice readBack, const QDateTime& started, int64_t totalBytes,
                                       const std::optional<InvokingUser>& user, int64_t nowMs, Logs& logs) {
  if (decision.journalPath.isEmpty()) return std::nullopt;
  ResumeJournal journal;
  if (decision.resumeFrom) {
    journal = *decision.resumeFrom;
  } else {
    journal.disk = JournalDiskOf(entry);
  }
  journal.readBack = ReadBackKey(readBack);
  journal.attempts.push_back({started, {}, journal.flushedTo, journal.flushedTo});
  journal.updated = started;
  RunJournal kept(decision.journalPath, journal, totalBytes, user, nowMs);
  if (!kept.Save()) {
    logs.AddFormatLog(QStringLiteral("Журнал не сохраняется (") + kept.Problem() +
                      QStringLiteral("): прерванное форматирование нельзя будет продолжить."));
  }
  return kept;
}

void MergeEarlierAttempts(RunResult& result, const ResumeJournal& earlier, const QDateTime& finished) {
  result.bytesWritten += earlier.bytesWritten;
  std::vector<FailedRange> failed = earlier.failed;
  for (const FailedRange& range : result.failed) AddFailedRange(failed, range);
  result.failed = failed;
  result.attempts = earlier.attempts;
  const int64_t from = earlier.flushedTo;
  result.attempts.push_back({result.started, finished, from, std::max(result.reachedByte, from)});
  if (earlier.attempts.front().started.isValid()) result.started = earlier.attempts.front().started;
}

void EndJournal(RunJournal& journal, const RunResult& result, const QDateTime& now,
                const std::optional<InvokingUser>& user, Logs& logs) {
  const bool wentThrough = result.outcome == RunOutcome::Completed ||
                           result.outcome == RunOutcome::CompletedWithErrors ||
                           result.outcome == RunOutcome::VerificationFailed;
  if (wentThrough) {
    RemoveJournal(journal.path(), user);
    return;
  }
  journal.Ended(now);
  logs.AddFormatLog(QStringLiteral("Журнал прерванного форматирования: ") + journal.path() +
                    QStringLiteral(" (продолжить: с байта ") + FormatThousands(journal.journal().flushedTo) +
                    QStringLiteral(")."));
}

RunResult WriteAndReadBack(discovery::Session& session, FormatView& view, const MonotonicClock& clock, bool quick,
                           ReadBackChoice readBack, const ResumeDecision& resume, const QDateTime& started,
                           const QString& reportPath, const std::optional<InvokingUser>& user, int64_t runStartMs,
                           const std::function<void(const RunResult&)>& writesDone) {
  Logs& logs = session.logs;
  const discovery::TDeviceTable& entry = session.Selected();
  std::optional<RunJournal> journal =
      StartJournal(resume, entry, readBack, started, PlannedRun(entry, quick).endByte, user, runStartMs, logs);
  const int64_t startAt = resume.resumeFrom ? resume.resumeFrom->flushedTo : 0;
  RunResult result = ZeroFillDevice(session, view, clock, quick, reportPath, journal ? &*journal : nullptr, startAt);
  if (resume.resumeFrom) MergeEarlierAttempts(result, *resume.resumeFrom, logs.Now());
  if (writesDone) writesDone(result);
  ReadBackAfterWrites(session, view, clock, readBack, result, runStartMs);
  if (journal) EndJournal(*journal, result, logs.Now(), user, logs);
  return result;
}

}  // namespace bramlex::format
