#include "format/zero_fill.h"

#include <QLocale>
#include <algorithm>
#include <optional>

#include "common/formatters.h"
#include "common/user_locale.h"
#include "format/block_rewrite.h"
#include "format/device_requests.h"
#include "format/failed_sectors.h"
#include "format/progress_times.h"
#include "format/rounding.h"
#include "format/speed_profile.h"
#include "format/zero_buffer.h"

namespace bramlex::format {

QString OffsetAndSector(int64_t position, int64_t sectorSize) {
  return FormatThousands(position) + QStringLiteral("    LBA ") +
         FormatThousands(RoundHalfEven(position, 1, sectorSize));
}

int64_t WholeSectors(int64_t bytes, int64_t sectorSize) {
  if (sectorSize <= 0 || bytes < sectorSize) return bytes;
  return bytes / sectorSize * sectorSize;
}

int64_t SeekDevice(platform::Platform& platform, platform::Handle Handle, int64_t Offset) {
  int64_t newPosition = 0;
  if (!platform.SetFilePointerEx(Handle, Offset, &newPosition)) return -1;
  return newPosition;
}

RunResult PlannedRun(const discovery::TDeviceTable& entry, bool quick) {
  const int64_t sector = std::max<int64_t>(entry.IdentifyData.SectorSize, 1);
  const int64_t size = entry.IdentifyData.LBA * entry.IdentifyData.SectorSize;
  // At 520 or 528 bytes the ranges take in the sectors they reach into.
  const int64_t quickBytes = (kQuickWipeBytes + sector - 1) / sector * sector;
  RunResult run;
  run.quick = quick;
  run.endByte = quick ? std::min(size, quickBytes) : size;
  if (quick && size > quickBytes) {
    run.endRange = ByteRange{std::max(quickBytes, WholeSectors(size - kQuickEndBytes, sector)), size};
  }
  return run;
}

int64_t BytesToWrite(const RunResult& run) { return run.endByte + (run.endRange ? run.endRange->size() : 0); }

QString SpeedCaption(int64_t bytes, int64_t elapsedMs) {
  QLocale locale = UserLocale();
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  const double megabytesPerSecond = static_cast<double>(bytes) / static_cast<double>(elapsedMs) / 1000.0;
  // A Latin M, then the Cyrillic "б/с".
  return locale.toString(megabytesPerSecond, 'f', 1) + QStringLiteral(" M") + QStringLiteral("б/с");
}

QString SectorCaption(int64_t reached, int64_t sectorSize, int64_t lba) {
  return QStringLiteral("Текущий сектор: ") + FormatThousands(std::min(RoundHalfEven(reached, 1, sectorSize), lba));
}

void ShowPassProgress(FormatView& view, int64_t reached, int64_t total, int64_t sectorSize, int64_t lba) {
  const int percent = static_cast<int>(std::min<int64_t>(RoundHalfEven(reached, 100, total), 100));
  view.SetProgressPosition(percent);
  view.SetPercentText(QString::number(percent) + QStringLiteral("% завершено"));
  view.SetPositionText(SectorCaption(reached, sectorSize, lba));
}

QString QuickEndLine(const ByteRange& range) {
  return QStringLiteral("Быстрая очистка: обнуляются и последние ") + FormatThousands(range.size()) +
         QStringLiteral(" байт диска (резервная таблица разделов GPT и метки в конце диска), байты с ") +
         FormatThousands(range.first) + QStringLiteral(" по ") + FormatThousands(range.end - 1) + QLatin1Char('.');
}

RunResult ZeroFillDevice(discovery::Session& session, FormatView& view, const MonotonicClock& clock, bool Quick,
                         const QString& reportPath, RunJournal* journal, int64_t startAt) {
  platform::Platform& platform = session.platform;
  Logs& logs = session.logs;
  const platform::Handle handle = session.DeviceHandle;
  const int64_t lba = session.Selected().IdentifyData.LBA;
  const int64_t sectorSize = session.Selected().IdentifyData.SectorSize;

  std::shared_ptr<const ZeroBuffer> buffer = SharedZeroBuffer();
  view.ProcessMessages();
  view.SetPhaseText(QString());

  RunResult result = PlannedRun(session.Selected(), Quick);
  const int64_t total = result.endByte;
  const std::optional<ByteRange> endRange = result.endRange;
  const int64_t allBytes = BytesToWrite(result);
  result.started = logs.Now();
  DeviceRequests device(platform, handle, view, sectorSize);
  RewriteBudget budget;

  const int64_t start = clock.NowMs();
  startAt = std::clamp<int64_t>(startAt, 0, total);
  ProgressTimes times(start, allBytes - startAt);
  times.SetRequestSizeSettled(false);
  int64_t position = startAt;
  int64_t goneThrough = startAt;  // bytes of every range gone through, written or not
  // Blocks of whole sectors, also of 520 or 528 bytes.
  int64_t block = WholeSectors(kFirstBlock, sectorSize);
  const int64_t largestBlock = WholeSectors(kLargestBlock, sectorSize);
  int64_t passes = 0;
  SpeedProfile speed(SpeedPhase::Write, total);
  int64_t checkpoint = 0;  // 0: none taken yet
  int64_t previousCheckpoint = 0;
  bool aborted = false;
  // The speed caption and the average of the result measure the same: bytes
  // gone through over the time since the start, the flush included at the end.
  int64_t shownBytes = 0;
  int64_t shownMs = 0;
  const auto showSpeed = [&](int64_t bytes) {
    const int64_t elapsed = std::max<int64_t>(clock.NowMs() - start, 0);
    if (elapsed <= 0) return;
    bytes -= startAt;  // this run's
    view.SetSpeedText(SpeedCaption(bytes, elapsed));
    shownBytes = bytes;
    shownMs = elapsed;
  };
  const std::function<bool()> endRequested = [&] { return view.StopRequested() || view.WindowClosing(); };
  const auto keepFailed = [&](const std::vector<FailedRange>& ranges) {
    for (const FailedRange& range : ranges) {
      logs.AddFormatLog(FailedRangeLine(range));
      AddFailedRange(result.failed, range);
    }
  };
  // Writes bytes [at, reached) from the buffer; false when the device went away
  // (`position` then holds where).
  const auto writeBlock = [&](int64_t at, int64_t reached) {
    if (SeekDevice(platform, handle, at) != at) {
      const uint32_t code = platform.GetLastError();
      logs.AddFormatLog(QStringLiteral("Ошибка поиска со смещением ") + FormatThousands(at));
      keepFailed({SectorsOfBytes(at, reached, sectorSize, code)});
      return true;
    }
    const DeviceReply reply = device.Write(at, buffer->data(), reached - at);
    if (reply.ok) {
      result.bytesWritten += reached - at;
      return true;
    }
    logs.AddFormatLog(WriteErrorLine(at, reply.error));
    std::optional<int64_t> vanishedAt;
    if (DeviceVanished(reply.error)) {
      vanishedAt = at;
    } else if (IsMediaError(reply.error)) {
      result.rewrittenBlocks.push_back({at, reached});
      const BlockRewrite rewrite =
          RewriteInHalves(device, buffer->data(), at, reached, reply.error, sectorSize, budget, endRequested);
      result.bytesWritten += rewrite.bytesWritten;
      keepFailed(rewrite.failed);
      if (rewrite.vanishedAt) {
        vanishedAt = rewrite.vanishedAt;
        logs.AddFormatLog(WriteErrorLine(*vanishedAt, rewrite.vanishedError));
      }
    } else {
      keepFailed({SectorsOfBytes(at, reached, sectorSize, reply.error)});
    }
    if (!vanishedAt) return true;
    logs.AddFormatLog(QStringLiteral("Устройство было отключено, прерывание..."));
    position = *vanishedAt;
    return false;
  };

  while (position < total && !endRequested()) {
    passes += 1;
    if (passes % kCheckpointPasses == 0) {
      if (checkpoint == 0) {
        checkpoint = clock.NowMs();
      } else {
        previousCheckpoint = checkpoint;
        checkpoint = clock.NowMs();
        const bool grows = checkpoint - previousCheckpoint < kGrowthThresholdMs && block < largestBlock;
        if (grows) block = std::min(block * 2, largestBlock);
        // Time left is not told from a speed that still climbs with the write size.
        times.SetRequestSizeSettled(!grows);
      }
    }
    if (position + block > total) block = total - position;

    const int64_t reached = position + block;
    ShowPassProgress(view, reached, total, sectorSize, lba);

    view.ProcessMessages();

    const int64_t blockStart = clock.NowMs();
    if (!writeBlock(position, reached)) {
      aborted = true;
      break;
    }
    view.ShowSpeedSample(speed.Add(reached, reached - position, clock.NowMs() - blockStart));
    position = reached;  // a failed block counts as gone through
    goneThrough = position;

    showSpeed(goneThrough);
    times.Record(clock.NowMs(), goneThrough - startAt);
    view.SetTimeText(times.Text());
    // What is on the medium enters the journal: the writes before are flushed first.
    if (journal != nullptr && position < total && journal->Due(position, clock.NowMs()) && device.Flush().ok) {
      journal->Flushed(position, result.bytesWritten, result.failed, clock.NowMs(), logs.Now());
    }
  }

  // Quick mode: the end of the disk too, where GPT keeps its second copy.
  bool wentThrough = !aborted && position >= total;
  if (wentThrough && endRange) {
    view.ProcessMessages();
    if (endRequested()) {
      wentThrough = false;
    } else {
      logs.AddFormatLog(QuickEndLine(*endRange));
      view.SetPositionText(SectorCaption(endRange->end, sectorSize, lba));
      position = endRange->first;
      if (writeBlock(endRange->first, endRange->end)) {
        position = endRange->end;
        goneThrough = allBytes;
        showSpeed(goneThrough);
      } else {
        aborted = true;
        wentThrough = false;
      }
    }
  }

  buffer.reset();
  // Done means on the medium: the device's write cache is flushed before
  // the closing line, and the flush counts in the average speed.
  if (!aborted) {
    const DeviceReply flush = device.Flush();
    if (!flush.ok) {
      result.flushError = flush.error;
      logs.AddFormatLog(QStringLiteral("Ошибка сброса кэша устройства на носитель:   ") + ErrorCodeText(flush.error));
    } else if (journal != nullptr) {
      journal->Flushed(std::min(position, total), result.bytesWritten, result.failed, clock.NowMs(), logs.Now());
    }
  }
  // An aborted run keeps the caption as its last block left it.
  if (!aborted && passes > 0) showSpeed(goneThrough);
  logs.AddFormatLog(QStringLiteral("Средняя скорость: ") + view.SpeedText());
  if (!result.failed.empty()) logs.AddFormatLog(UnwrittenSummaryLine(result.failed, sectorSize, reportPath));

  if (aborted) {
    result.outcome = RunOutcome::Aborted;
    result.endReason = kDeviceGoneReason;
    logs.AddFormatLog(QStringLiteral("Операция прекращена со смещением ") + OffsetAndSector(position, sectorSize));
  } else if (!wentThrough) {
    result.outcome = RunOutcome::Cancelled;
    logs.AddFormatLog(QStringLiteral("Операция отменена со смещением ") + OffsetAndSector(position, sectorSize));
    view.ClearStopRequest();
  } else {
    result.outcome =
        result.failed.empty() && !result.flushError ? RunOutcome::Completed : RunOutcome::CompletedWithErrors;
    view.SetProgressPosition(100);
    logs.AddFormatLog(QStringLiteral("Низкоуровневое форматирование завершено."));
    // A stop that came with the last block or the flush finds the work done;
    // it is left standing for a read-back that was asked for.
    if (endRequested()) {
      result.stopAfterLastBlock = true;
      logs.AddFormatLog(kStopAfterLastBlock);
    }
  }
  // After an early end the sector label shows where the run really ended.
  if (result.outcome == RunOutcome::Aborted || result.outcome == RunOutcome::Cancelled) {
    view.SetPositionText(SectorCaption(position, sectorSize, lba));
  }
  times.Record(clock.NowMs(), goneThrough - startAt);
  view.SetTimeText(times.FinalText(wentThrough));

  result.reachedByte = wentThrough ? allBytes : std::min(position, total);
  result.finished = logs.Now();
  result.seconds = static_cast<double>(std::max<int64_t>(clock.NowMs() - start, 0)) / 1000.0;
  if (shownMs > 0) result.averageMbPerSecond = static_cast<double>(shownBytes) / static_cast<double>(shownMs) / 1000.0;
  result.speedProfile = speed.Points();
  return result;
}

}  // namespace bramlex::format
