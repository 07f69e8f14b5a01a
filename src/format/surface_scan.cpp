#include "format/surface_scan.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "common/formatters.h"
#include "format/block_rewrite.h"
#include "format/device_requests.h"
#include "format/failed_sectors.h"
#include "format/progress_times.h"
#include "format/read_sense.h"
#include "format/write_errors.h"
#include "format/zero_buffer.h"

namespace bramlex::format {
namespace {

struct FreeBytes {
  void operator()(uint8_t* bytes) const { std::free(bytes); }
};

struct TimedRead {
  bool ok = false;
  uint32_t error = 0;
  int64_t ms = 0;
};

class Scanner {
 public:
  Scanner(platform::Platform& platform, platform::Handle handle, int64_t sectorSize, ScanView& view,
          const MonotonicClock& clock)
      : platform_(platform), handle_(handle), sectorSize_(sectorSize), view_(view), clock_(clock) {}

  // Reads `sectors` sectors from `lba`; the time is the read's own, taken
  // where the request runs.
  TimedRead Read(int64_t lba, int64_t sectors, uint8_t* buffer) {
    TimedRead reply;
    view_.AwaitDevice([&] {
      const int64_t start = clock_.NowMs();
      // A disk of 520- or 528-byte sectors is read as READ (16).
      const DeviceReply read =
          SectorIo(platform_, handle_, sectorSize_).ReadAt(lba * sectorSize_, buffer, sectors * sectorSize_);
      reply.ok = read.ok;
      reply.error = read.error;
      reply.ms = std::max<int64_t>(clock_.NowMs() - start, 0);
    });
    return reply;
  }

  // Reads the unreadable block [lba, lba + sectors) again in halves, down to
  // the sector, and records what stays unreadable; false when the device went away.
  bool Narrow(int64_t lba, int64_t sectors, uint32_t error, uint8_t* buffer, ScanResult& result) {
    const RangeRequest read = [&](int64_t from, int64_t to) {
      const TimedRead reply = Read(from / sectorSize_, (to - from) / sectorSize_, buffer);
      return DeviceReply{reply.ok, reply.error};
    };
    BlockRewrite retried = RetryInHalves(read, lba * sectorSize_, (lba + sectors) * sectorSize_, error, sectorSize_,
                                         budget_, [this] { return view_.StopRequested(); });
    if (!retried.vanishedAt) view_.AwaitDevice([&] { AddReadSense(platform_, handle_, sectorSize_, retried.failed); });
    for (const FailedRange& range : retried.failed) {
      AddFailedRange(result.unreadable, range);
      result.unreadableSectors += range.sectors;
    }
    return !retried.vanishedAt;
  }

 private:
  platform::Platform& platform_;
  platform::Handle handle_;
  int64_t sectorSize_;
  ScanView& view_;
  const MonotonicClock& clock_;
  RewriteBudget budget_{kNarrowingRetries};
};

void KeepIfSlow(const SlowBlock& block, std::vector<SlowBlock>& slowest) {
  const auto at = std::upper_bound(slowest.begin(), slowest.end(), block,
                                   [](const SlowBlock& a, const SlowBlock& b) { return a.ms > b.ms; });
  if (static_cast<std::size_t>(at - slowest.begin()) >= kSlowestKept) return;
  slowest.insert(at, block);
  if (slowest.size() > kSlowestKept) slowest.pop_back();
}

}  // namespace

QString ScanSettingsError(const ScanSettings& settings, int64_t sectors, int64_t sectorSize) {
  if (sectors <= 0 || sectorSize <= 0) return QStringLiteral("диск не сообщает своего размера");
  const int64_t last = settings.lastLba.value_or(sectors - 1);
  if (settings.firstLba < 0 || settings.firstLba >= sectors) {
    return QStringLiteral("начальный LBA %1 вне диска (последний сектор — %2)")
        .arg(FormatThousands(settings.firstLba), FormatThousands(sectors - 1));
  }
  if (last < settings.firstLba || last >= sectors) {
    return QStringLiteral("конечный LBA %1 вне диапазона от %2 до %3")
        .arg(FormatThousands(last), FormatThousands(settings.firstLba), FormatThousands(sectors - 1));
  }
  if (settings.blockSectors < 1 || settings.blockSectors > kLargestScanBlockBytes / sectorSize) {
    return QStringLiteral("размер блока должен быть от 1 до %1 секторов")
        .arg(FormatThousands(kLargestScanBlockBytes / sectorSize));
  }
  return {};
}

ScanResult ScanSurface(platform::Platform& platform, platform::Handle handle, int64_t sectors, int64_t sectorSize,
                       const ScanSettings& settings, ScanView& view, const MonotonicClock& clock) {
  ScanResult result;
  result.sectorSize = sectorSize;
  result.firstLba = settings.firstLba;
  result.lastLba = settings.lastLba.value_or(sectors - 1);
  result.blockSectors = settings.blockSectors;
  const int64_t rangeSectors = result.lastLba - result.firstLba + 1;
  result.blocksTotal = (rangeSectors + settings.blockSectors - 1) / settings.blockSectors;
  result.map = SurfaceMap(result.blocksTotal);

  const auto bufferSize = static_cast<std::size_t>(settings.blockSectors * sectorSize);
  const std::size_t alignedSize =
      (bufferSize + ZeroBuffer::kAlignment - 1) / ZeroBuffer::kAlignment * ZeroBuffer::kAlignment;
  std::unique_ptr<uint8_t, FreeBytes> buffer(
      static_cast<uint8_t*>(std::aligned_alloc(ZeroBuffer::kAlignment, alignedSize)));
  if (!buffer) throw std::bad_alloc();

  Scanner scanner(platform, handle, sectorSize, view, clock);
  const int64_t start = clock.NowMs();
  ProgressTimes times(start, rangeSectors * sectorSize);
  int64_t lba = result.firstLba;
  for (int64_t block = 0; block < result.blocksTotal; ++block) {
    if (view.StopRequested()) {
      result.end = ScanEnd::Stopped;
      break;
    }
    const int64_t count = std::min(settings.blockSectors, result.lastLba + 1 - lba);
    const TimedRead reply = scanner.Read(lba, count, buffer.get());
    if (!reply.ok && DeviceVanished(reply.error)) {
      result.end = ScanEnd::DeviceGone;
      break;
    }
    ReadClass readClass = ReadClass::Unreadable;
    if (reply.ok) {
      readClass = ClassOfReadTime(reply.ms);
      KeepIfSlow({lba, count, reply.ms}, result.slowest);
    } else if (!scanner.Narrow(lba, count, reply.error, buffer.get(), result)) {
      result.end = ScanEnd::DeviceGone;
      break;
    }
    result.classBlocks[static_cast<std::size_t>(IndexOf(readClass))] += 1;
    result.map.Record(block, readClass);
    result.blocksScanned = block + 1;
    lba += count;
    view.BlockScanned(block, readClass, reply.ms);
    const int64_t now = clock.NowMs();
    times.Record(now, (lba - result.firstLba) * sectorSize);
    view.ShowProgress({block + 1, result.blocksTotal, lba, times.ElapsedMs(), times.LeftMs()});
  }
  result.endLba = lba;
  result.elapsedMs = std::max<int64_t>(clock.NowMs() - start, 0);
  result.finished = QDateTime::currentDateTime();
  return result;
}

}  // namespace bramlex::format
