#include "format/batch_run.h"

#include <QMutexLocker>
#include <algorithm>

#include "common/formatters.h"
#include "common/user_locale.h"
#include "discovery/device_display_name.h"
#include "discovery/volume_map.h"
#include "format/disk_users.h"
#include "format/read_back.h"
#include "format/write_errors.h"
#include "format/zero_fill.h"
#include "platform/device_paths.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

namespace bramlex::format {
namespace {

// The format tab of one disk of a batch: nothing to show (the batch shows the
// counters), the stop request is the disk's own.
class BatchDiskView final : public FormatView {
 public:
  BatchDiskView(BatchDisk& disk, bool quick, ReadBackChoice readBack, bool resume = false)
      : disk_(disk), quick_(quick), readBack_(readBack), resume_(resume) {}
  bool ResumeRequested() const override { return resume_; }
  bool QuickWipeChecked() const override { return quick_; }
  bool VerifyChecked() const override { return readBack_ == ReadBackChoice::Everything; }
  ReadBackChoice ReadBack() const override { return readBack_; }
  int AskConfirmation(const QString&, const QString&, const QString&, int, int) override { return 0; }
  void SetActionsEnabled(bool) override {}
  void SetStopEnabled(bool) override {}
  void FocusStop() override {}
  void SetProgressState(ProgressState) override {}
  void SetProgressPosition(int) override {}
  void SetPercentText(const QString&) override {}
  void SetPositionText(const QString&) override {}
  void SetSpeedText(const QString& text) override { speed_ = text; }
  QString SpeedText() const override { return speed_; }
  void ShowSpeedSample(const SpeedPoint& point) override { disk_.latestSample.Store(point); }
  void ProcessMessages() override {}
  bool StopRequested() const override { return disk_.stopRequested.load(); }
  // The stop of a batch disk stays: it was asked for by the batch, not by a button.
  void ClearStopRequest() override {}
  bool WindowClosing() const override { return false; }

 private:
  BatchDisk& disk_;
  bool quick_;
  ReadBackChoice readBack_;
  bool resume_;
  QString speed_;
};

QString SystemText(platform::Platform& platform, uint32_t code) {
  return platform.FormatMessage(code).trimmed() + QStringLiteral(" (код ") + QString::number(code) + QLatin1Char(')');
}

const QString kDiskHeld = QStringLiteral(
    "диск занят (открыт другой программой, swap, md/dm/LVM или смонтирован в другом пространстве имён): ");

// Why the whole disk could not be claimed, from the system's code.
QString ClaimRefusal(platform::Platform& platform, uint32_t code) {
  if (code == platform::ERROR_WRITE_PROTECT) return kWriteProtectedReason;
  if (DeviceVanished(code)) return kDeviceGoneReason;
  return kDiskHeld + SystemText(platform, code);
}

}  // namespace

void LatestSpeedSample::Store(const SpeedPoint& point) {
  const QMutexLocker lock(&mutex_);
  point_ = point;
}

void LatestSpeedSample::Clear() {
  const QMutexLocker lock(&mutex_);
  point_.reset();
}

std::optional<SpeedPoint> LatestSpeedSample::Load() const {
  const QMutexLocker lock(&mutex_);
  return point_;
}

void CollectedFormatLog::AppendFormatLine(const QString& line) {
  const QMutexLocker lock(&mutex_);
  lines_ << line;
}

QStringList CollectedFormatLog::Lines() const {
  const QMutexLocker lock(&mutex_);
  return lines_;
}

BatchDisk::BatchDisk(platform::Platform& shared, ErrorBoxes& errors, const WallClock& clock,
                     const discovery::Session& table, int64_t index)
    : logs_(log_, clock, UserLocale()), platform_(shared, counters), session_(platform_, logs_, errors) {
  session_.DeviceTable = table.DeviceTable;
  session_.DeviceCount = table.DeviceCount;
  session_.SelectedDevice = index;
  session_.DeviceChosen = true;
}

void BatchDisk::StopForWatchdog(const QString& reason) {
  {
    const QMutexLocker lock(&watchdogMutex_);
    if (watchdogReason_.isEmpty()) watchdogReason_ = reason;
  }
  stopRequested = true;
}

QString BatchDisk::WatchdogReason() const {
  const QMutexLocker lock(&watchdogMutex_);
  return watchdogReason_;
}

void DecideBatchResume(BatchDisk& disk, const QString& journalFolder, bool quick, bool resume) {
  BatchDiskView view(disk, quick, ReadBackChoice::None, resume);
  disk.resume = DecideResume(disk.session(), view, journalFolder, quick);
  if (!disk.resume.refusal.isEmpty()) disk.unavailable = disk.resume.refusal;
}

QStringList VolumesOfBatchDisk(BatchDisk& disk) {
  QStringList names;
  discovery::ScanDiskVolumes(disk.session().platform, disk.entry().DeviceNumber, {}, [&](const QString& volume) {
    names << volume;
    return true;
  });
  return names;
}

bool OpenBatchDisk(BatchDisk& disk) {
  discovery::Session& session = disk.session();
  platform::Platform& p = session.platform;
  const platform::Handle handle =
      p.CreateFile(disk.entry().DevicePath, platform::kGenericReadWrite, platform::kShareNone);
  if (handle == platform::kInvalidHandle) {
    disk.unavailable = QStringLiteral("диск не открывается: ") + SystemText(p, p.GetLastError());
    return false;
  }
  session.DeviceHandle = handle;
  return true;
}

bool CheckBatchDisk(BatchDisk& disk) {
  if (!disk.unavailable.isEmpty()) return false;
  discovery::Session& session = disk.session();
  platform::Platform& p = session.platform;
  uint32_t returned = 0;
  if (!p.DeviceIoControl(session.DeviceHandle, platform::IOCTL_DISK_IS_WRITABLE, nullptr, 0, nullptr, 0, &returned)) {
    const uint32_t code = p.GetLastError();
    disk.writeProtected = code == platform::ERROR_WRITE_PROTECT;
    if (disk.writeProtected || DeviceVanished(code)) disk.unavailable = ClaimRefusal(p, code);
  }
  disk.volumeNames = VolumesOfBatchDisk(disk);
  for (const QString& volume : disk.volumeNames) {
    if (!p.VolumeUsers(platform::VolumePath(volume)).empty()) disk.busyVolumes << volume;
  }
  for (const platform::DriveHolder& holder : p.DriveHolders(disk.entry().DevicePath)) {
    if (!disk.heldParts.contains(holder.part)) disk.heldParts << holder.part;
  }
  const QStringList busy = DiskUsers(p, disk.volumeNames, disk.entry().DevicePath);
  if (!busy.isEmpty()) {
    disk.unavailable +=
        (disk.unavailable.isEmpty() ? QString() : QStringLiteral("; ")) + busy.join(QStringLiteral("; "));
  }
  // A disk without mounted volumes can be claimed now, and given back at once.
  if (disk.unavailable.isEmpty() && disk.volumeNames.isEmpty()) {
    if (!ClaimSelectedDisk(session)) {
      disk.unavailable = ClaimRefusal(p, p.GetLastError());
    } else {
      p.DeviceIoControl(session.DeviceHandle, platform::FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned);
    }
  }
  return disk.unavailable.isEmpty();
}

bool ClaimBatchDisk(BatchDisk& disk, const StopCheck& stop) {
  discovery::Session& session = disk.session();
  platform::Platform& p = session.platform;
  disk.volumeNames = VolumesOfBatchDisk(disk);
  if (!LockDeviceVolumes(session, disk.entry().DeviceNumber, disk.volumes, stop)) {
    const uint32_t code = p.GetLastError();
    if (stop && stop()) {
      disk.unavailable = QStringLiteral("остановлено до начала записи");
    } else {
      const QString volume = disk.volumeNames.value(static_cast<qsizetype>(disk.volumes.size()));
      const std::vector<platform::VolumeUser> users = p.VolumeUsers(platform::VolumePath(volume));
      disk.unavailable = QStringLiteral("том %1 не отключается (%2): %3")
                             .arg(volume, users.empty() ? QStringLiteral("открыты файлы?") : DescribeUsers(users),
                                  SystemText(p, code));
    }
    ReleaseDeviceVolumes(p, disk.volumes, session.logs);
    return false;
  }
  if (!ClaimSelectedDisk(session)) {
    disk.unavailable = ClaimRefusal(p, p.GetLastError());
    ReleaseDeviceVolumes(p, disk.volumes, session.logs);
    return false;
  }
  disk.claimed = true;
  return true;
}

void ReleaseBatchDisk(BatchDisk& disk) {
  discovery::Session& session = disk.session();
  if (session.DeviceHandle != platform::kInvalidHandle) {
    // Gives the claim up (and has the partition table read again after writes)
    // before the volumes come back, which the claim would keep from mounting.
    uint32_t returned = 0;
    session.platform.DeviceIoControl(session.DeviceHandle, platform::IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr,
                                     0, &returned);
  }
  ReleaseDeviceVolumes(session.platform, disk.volumes, session.logs);
  if (session.DeviceHandle != platform::kInvalidHandle) session.platform.CloseHandle(session.DeviceHandle);
  session.DeviceHandle = platform::kInvalidHandle;
  disk.claimed = false;
}

void RunBatchDisk(BatchDisk& disk, const MonotonicClock& clock, bool quick, ReadBackChoice readBack,
                  const QString& reportPath) {
  discovery::Session& session = disk.session();
  Logs& logs = session.logs;
  const discovery::TDeviceTable& entry = disk.entry();
  BatchDiskView view(disk, quick, readBack);
  logs.AddFormatLog(QStringLiteral("Низкоуровневое формат.: ") +
                    discovery::DeviceDisplayName(session.DeviceTable, session.SelectedDevice));
  logs.AddFormatLog(QStringLiteral("Объем устройства: ") + FormatThousands(entry.IdentifyData.LBA) +
                    QStringLiteral(" сектор."));
  for (const QString& line : disk.resume.lines) logs.AddFormatLog(line);
  logs.AddFormatLog(QStringLiteral("Форматирование... "));
  const int64_t runStart = clock.NowMs();
  // What the read-back will read, for the progress display, once the writes are done.
  const auto writesDone = [&](const RunResult& written) {
    int64_t readBackBytes = 0;
    for (const ByteRange& range : ReadBackRanges(readBack, written, entry.IdentifyData.SectorSize)) {
      readBackBytes += range.size();
    }
    disk.readBackBytes = readBackBytes;
    // The last write point is no measure of a read-back.
    if (readBackBytes > 0) disk.latestSample.Clear();
    disk.verifying = true;
  };
  RunResult result = WriteAndReadBack(session, view, clock, quick, readBack, disk.resume, logs.Now(), reportPath,
                                      InvokingUserFromEnvironment(), runStart, writesDone);
  const bool cutShort = result.outcome == RunOutcome::Cancelled ||
                        (result.outcome != RunOutcome::Aborted && result.verify && !result.verify->finished);
  if (const QString reason = disk.WatchdogReason(); !reason.isEmpty() && cutShort) {
    result.outcome = RunOutcome::Aborted;
    result.endReason = kWatchdogStop + reason;
    logs.AddFormatLog(QStringLiteral("Диск остановлен: ") + reason);
  }
  result.finished = QDateTime::currentDateTime();
  result.seconds = static_cast<double>(std::max<int64_t>(clock.NowMs() - runStart, 0)) / 1000.0;
  disk.result = result;
  disk.finished = true;
}

RunResult UnwrittenResult(const BatchDisk& disk, bool quick, RunOutcome outcome, const QString& reason,
                          const QDateTime& started) {
  RunResult result = PlannedRun(disk.entry(), quick);
  result.outcome = outcome;
  result.started = started;
  result.finished = QDateTime::currentDateTime();
  result.seconds = static_cast<double>(std::max<qint64>(started.msecsTo(result.finished), 0)) / 1000.0;
  result.endReason = reason;
  return result;
}

}  // namespace bramlex::format
