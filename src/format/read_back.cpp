#include "format/read_back.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "common/formatters.h"
#include "format/block_rewrite.h"
#include "format/device_requests.h"
#include "format/failed_sectors.h"
#include "format/progress_times.h"
#include "format/read_sense.h"
#include "format/speed_profile.h"
#include "format/write_errors.h"
#include "format/zero_buffer.h"
#include "format/zero_fill.h"

namespace bramlex::format {
namespace {

bool AllZero(const uint8_t* bytes, int64_t size) {
  return size == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, static_cast<std::size_t>(size - 1)) == 0);
}

struct FreeBytes {
  void operator()(uint8_t* bytes) const { std::free(bytes); }
};

// Counts the sectors of `bytes` (read from `offset`) that are not all zeros.
void CountNonzero(const uint8_t* bytes, int64_t size, int64_t offset, int64_t sectorSize, VerifyResult& result) {
  result.sectorsChecked += size / sectorSize;
  if (AllZero(bytes, size)) return;
  for (int64_t at = 0; at < size; at += sectorSize) {
    if (AllZero(bytes + at, std::min(sectorSize, size - at))) continue;
    if (!result.firstNonzeroLba) result.firstNonzeroLba = (offset + at) / sectorSize;
    result.nonzeroSectors += 1;
  }
}

}  // namespace

std::vector<ByteRange> ReadBackRanges(ReadBackChoice choice, const RunResult& result, int64_t sectorSize) {
  std::vector<ByteRange> ranges;
  if (choice == ReadBackChoice::None) return ranges;
  if (choice == ReadBackChoice::Everything || result.quick) {
    if (result.endByte > result.firstByte) ranges.push_back({result.firstByte, result.endByte});
    if (result.endRange) ranges.push_back(*result.endRange);
    return ranges;
  }
  const int64_t first = result.firstByte / sectorSize;
  const int64_t last = result.endByte / sectorSize - 1;
  if (last < first) return ranges;
  std::vector<int64_t> sectors;
  const int64_t span = last - first;
  for (int64_t i = 0; i < kSampleSectors; ++i) {
    // Evenly from the first to the last sector, both included: span * i / (n - 1) without overflow.
    const int64_t steps = kSampleSectors - 1;
    sectors.push_back(first + span / steps * i + span % steps * i / steps);
  }
  for (const ByteRange& block : result.rewrittenBlocks) {
    sectors.push_back(block.first / sectorSize);
    sectors.push_back((block.end - 1) / sectorSize);
  }
  std::sort(sectors.begin(), sectors.end());
  sectors.erase(std::unique(sectors.begin(), sectors.end()), sectors.end());
  for (const int64_t sector : sectors) {
    const ByteRange range{sector * sectorSize, (sector + 1) * sectorSize};
    if (!ranges.empty() && ranges.back().end == range.first) {
      ranges.back().end = range.end;
    } else {
      ranges.push_back(range);
    }
  }
  return ranges;
}

VerifyResult VerifyZeros(discovery::Session& session, FormatView& view, const MonotonicClock& clock, int64_t end) {
  return VerifyZeros(session, view, clock, std::vector<ByteRange>{{0, end}});
}

QString SampleProgressText(int64_t sectorsDone, int64_t sectors) {
  return QStringLiteral("Проверка: ") + FormatThousands(sectorsDone) + QStringLiteral(" из ") +
         FormatThousands(sectors) + QStringLiteral(" секторов");
}

VerifyResult VerifyZeros(discovery::Session& session, FormatView& view, const MonotonicClock& clock,
                         const std::vector<ByteRange>& ranges, bool sample, std::optional<int64_t> runStartMs,
                         std::vector<SpeedPoint>* speedProfile) {
  Logs& logs = session.logs;
  const int64_t lba = session.Selected().IdentifyData.LBA;
  const int64_t sectorSize = session.Selected().IdentifyData.SectorSize;
  DeviceRequests device(session.platform, session.DeviceHandle, view, sectorSize);
  const std::size_t bufferSize = static_cast<std::size_t>(kReadBlock);
  std::unique_ptr<uint8_t, FreeBytes> buffer(
      static_cast<uint8_t*>(std::aligned_alloc(ZeroBuffer::kAlignment, bufferSize)));
  if (!buffer) throw std::bad_alloc();

  int64_t all = 0;
  for (const ByteRange& range : ranges) all += range.size();
  if (sample) {
    logs.AddFormatLog(QStringLiteral("Выборочная проверка: ") + FormatThousands(all / sectorSize) +
                      QStringLiteral(" секторов по всему диску... "));
  } else {
    logs.AddFormatLog(QStringLiteral("Проверка... "));
  }
  view.SetPhaseText(kReadBackPhase);
  // The label tells the read speed from the write speed while it shows it.
  const QString writeSpeed = view.SpeedText();
  VerifyResult result;
  result.sample = sample;
  const int64_t start = clock.NowMs();
  ProgressTimes times(start, all, runStartMs.value_or(start));
  int64_t position = 0;
  int64_t done = 0;  // bytes of the ranges gone through
  bool vanished = false;
  const std::function<bool()> endRequested = [&] { return view.StopRequested() || view.WindowClosing(); };
  RewriteBudget budget;  // the read-back's own, apart from the writes'
  SpeedProfile speed(SpeedPhase::ReadBack, ranges.empty() ? 0 : ranges.back().end);
  const auto keepUnreadable = [&](const std::vector<FailedRange>& failed) {
    for (const FailedRange& range : failed) {
      logs.AddFormatLog(UnreadRangeLine(range));
      AddFailedRange(result.unreadable, range);
      result.unreadableSectors += range.sectors;
    }
  };
  // A read that failed with a media error is read again in halves, down to
  // the sector: the sectors that can be read are checked, the others named.
  const auto narrowDown = [&](int64_t at, int64_t reached, uint32_t error) {
    const RangeRequest read = [&](int64_t from, int64_t to) {
      uint8_t* part = buffer.get() + (from - at);
      const DeviceReply reply = device.ReadAt(from, part, to - from);
      if (reply.ok) CountNonzero(part, to - from, from, sectorSize, result);
      return reply;
    };
    BlockRewrite retried = RetryInHalves(read, at, reached, error, sectorSize, budget, endRequested);
    if (!retried.vanishedAt) {
      view.AwaitDevice([&] { AddReadSense(session.platform, session.DeviceHandle, sectorSize, retried.failed); });
    }
    keepUnreadable(retried.failed);
    if (!retried.vanishedAt) return true;
    logs.AddFormatLog(ReadErrorLine(*retried.vanishedAt, retried.vanishedError));
    position = *retried.vanishedAt;
    return false;
  };

  for (const ByteRange& range : ranges) {
    position = range.first;
    while (position < range.end && !endRequested()) {
      const int64_t block = std::min(WholeSectors(kReadBlock, sectorSize), range.end - position);
      const int64_t reached = position + block;
      ShowPassProgress(view, done + block, all, sectorSize, lba);
      view.SetPositionText(SectorCaption(reached, sectorSize, lba));
      view.ProcessMessages();

      const int64_t blockStart = clock.NowMs();
      const DeviceReply reply = device.ReadAt(position, buffer.get(), block);
      if (reply.ok) {
        CountNonzero(buffer.get(), block, position, sectorSize, result);
        // A sample's single sectors tell nothing of the disk's speed.
        if (!sample) view.ShowSpeedSample(speed.Add(reached, block, clock.NowMs() - blockStart));
      } else {
        logs.AddFormatLog(ReadErrorLine(position, reply.error));
        if (!DeviceVanished(reply.error)) {
          if (IsMediaError(reply.error)) {
            vanished = !narrowDown(position, reached, reply.error);
          } else {
            keepUnreadable({SectorsOfBytes(position, reached, sectorSize, reply.error)});
          }
        } else {
          vanished = true;
        }
        if (vanished) {
          logs.AddFormatLog(QStringLiteral("Устройство было отключено, прерывание..."));
          break;
        }
      }
      position = reached;
      done += block;
      const int64_t elapsed = std::max<int64_t>(clock.NowMs() - start, 0);
      if (sample) {
        view.SetSpeedText(SampleProgressText(done / sectorSize, all / sectorSize));
      } else if (elapsed > 0) {
        view.SetSpeedText(QStringLiteral("Проверка: ") + SpeedCaption(done, elapsed));
      }
      times.Record(clock.NowMs(), done);
      view.SetTimeText(times.Text());
    }
    if (vanished || position < range.end) break;
  }

  const QString where = OffsetAndSector(position, sectorSize);
  result.deviceGone = vanished;
  if (vanished) {
    logs.AddFormatLog(QStringLiteral("Проверка прекращена со смещением ") + where);
  } else if (done < all) {
    logs.AddFormatLog(QStringLiteral("Проверка отменена со смещением ") + where);
    view.ClearStopRequest();
  } else {
    result.finished = true;
    logs.AddFormatLog(VerifyResultLine(result));
  }
  if (!result.finished) view.SetPositionText(SectorCaption(position, sectorSize, lba));
  times.Record(clock.NowMs(), done);
  view.SetTimeText(times.FinalText(result.finished));
  view.SetSpeedText(writeSpeed);
  view.SetPhaseText(QString());
  if (speedProfile != nullptr) {
    const std::vector<SpeedPoint> points = speed.Points();
    speedProfile->insert(speedProfile->end(), points.begin(), points.end());
  }
  return result;
}

QString VerifyResultLine(const VerifyResult& result) {
  const int64_t all = result.sectorsChecked + result.unreadableSectors;
  const QString head = result.sample ? QStringLiteral("Выборочная проверка: ") : QStringLiteral("Проверка: ");
  if (result.nonzeroSectors == 0 && result.unreadableSectors == 0) {
    return head + QStringLiteral("все ") + FormatThousands(all) + QStringLiteral(" секторов содержат нули.");
  }
  QStringList parts;
  if (result.nonzeroSectors > 0) {
    parts << QStringLiteral("не содержат нули ") + FormatThousands(result.nonzeroSectors) + QStringLiteral(" из ") +
                 FormatThousands(all) + QStringLiteral(" секторов, первый — LBA ") +
                 FormatThousands(*result.firstNonzeroLba);
  }
  if (result.unreadableSectors > 0) {
    QString part = QStringLiteral("не прочитаны ") + FormatThousands(result.unreadableSectors) +
                   QStringLiteral(" из ") + FormatThousands(all) + QStringLiteral(" секторов");
    if (const auto first = result.FirstUnreadableLba()) {
      part += QStringLiteral(", первый — LBA ") + FormatThousands(*first) + QStringLiteral(", диапазонов: ") +
              FormatThousands(static_cast<int64_t>(result.unreadable.size()));
    }
    parts << part;
  }
  return head + parts.join(QStringLiteral("; ")) + QStringLiteral(".");
}

}  // namespace bramlex::format
