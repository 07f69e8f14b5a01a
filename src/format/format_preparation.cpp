#include "format/format_preparation.h"

#include "common/settings.h"
#include "discovery/formatters.h"
#include "discovery/volume_map.h"
#include "format/read_back.h"
#include "format/zero_fill.h"
#include "nvme/nvme_reports.h"
#include "platform/win_structs.h"

namespace bramlex::format {
namespace {

const QString kDevicePrefix = QStringLiteral("\\\\.\\");
const QString kDone = QStringLiteral("Готово.");

// How the progress bar ends: in the error look when sectors stayed unwritten,
// the device went away, its cache was not flushed or the read-back found
// sectors that are not zero.
ProgressState EndState(const RunResult& result) {
  const bool readBackFailed =
      result.verify && (result.verify->nonzeroSectors > 0 || result.verify->unreadableSectors > 0);
  const bool failed = result.outcome == RunOutcome::CompletedWithErrors || result.outcome == RunOutcome::Aborted;
  return failed || readBackFailed ? ProgressState::Error : ProgressState::Paused;
}

}  // namespace

bool LockDeviceVolumes(discovery::Session& session, int64_t DiskNumber, VolumeHandleList& LockedVolumeHandles) {
  platform::Platform& platform = session.platform;
  Logs& logs = session.logs;
  // Debug lines of this step go to the format log, in debug mode only.
  const auto debug = [&](const QString& text) {
    if (logs.DebugMode) logs.AddFormatLog(text);
  };

  debug(QStringLiteral("Поиск разделов..."));
  const discovery::VolumeList volumes = discovery::ListVolumes(platform);
  debug(kDone);

  for (const QString& volume : volumes) {
    if (volume.isEmpty()) continue;

    debug(QStringLiteral("Получение данных устройства..."));
    discovery::TVolumeDeviceNumber number{};
    discovery::QueryVolumeDevice(platform, volume, number);
    debug(kDone);
    if (!number.Found) continue;

    debug(discovery::VolumeFoundLine(volume, number));
    if (number.DeviceType != platform::FILE_DEVICE_DISK || static_cast<int64_t>(number.DeviceNumber) != DiskNumber) {
      continue;
    }

    debug(QStringLiteral("Блокировка ") + kDevicePrefix + volume);
    const platform::Handle handle =
        platform.CreateFile(kDevicePrefix + volume, platform::kGenericRead, platform::kShareReadWrite);
    if (handle == platform::kInvalidHandle) {
      logs.AddBareFormatLine(QStringLiteral("Недопустимый дескриптор"));
      return false;
    }
    debug(QStringLiteral("Получил дескриптор!"));

    debug(QStringLiteral("Блокировка тома..."));
    uint32_t returned = 0;
    if (!platform.DeviceIoControl(handle, platform::FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned)) {
      platform.CloseHandle(handle);
      return false;
    }
    debug(kDone);

    debug(QStringLiteral("Размонтирование тома..."));
    if (!platform.DeviceIoControl(handle, platform::FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &returned)) {
      platform.CloseHandle(handle);
      return false;
    }
    debug(kDone);

    debug(QStringLiteral("Расширение Ввода/Вывода..."));
    platform.DeviceIoControl(handle, platform::FSCTL_ALLOW_EXTENDED_DASD_IO, nullptr, 0, nullptr, 0, &returned);
    debug(kDone);

    LockedVolumeHandles.push_back(handle);
  }
  return true;
}

bool ClaimSelectedDisk(discovery::Session& session) {
  uint32_t returned = 0;
  return session.platform.DeviceIoControl(session.DeviceHandle, platform::FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0,
                                          &returned);
}

QString UnrestoredMountLine(const platform::UnrestoredMount& mount) {
  return QStringLiteral("Не удалось снова подключить том ") + mount.volume + QStringLiteral(" в ") +
         mount.mountPoint + QStringLiteral(": ") + mount.reason;
}

void ReleaseDeviceVolumes(platform::Platform& platform, VolumeHandleList& LockedVolumeHandles, Logs& logs) {
  for (const platform::Handle handle : LockedVolumeHandles) {
    if (platform.CloseHandle(handle)) continue;
    for (const platform::UnrestoredMount& mount : platform.UnrestoredMounts()) {
      logs.AddFormatLog(UnrestoredMountLine(mount));
    }
  }
  LockedVolumeHandles.clear();
}

RunResult StartLowLevelFormat(discovery::Session& session, FormatView& view, const MonotonicClock& clock,
                              const QString& DiskName) {
  const bool quick = view.QuickWipeChecked();
  nvme::LogNvmeEraseAdvice(session);
  const bool verify = view.VerifyChecked();
  RunResult result;
  result.quick = quick;
  result.endByte = WipeEnd(session.Selected(), quick);
  const int answer = view.AskConfirmation(
      QStringLiteral("Внимание"), QStringLiteral("Все данные на выбранном устройстве будут потеряны"),
      QStringLiteral("Вы абсолютно уверены, что хотите безвозвратно уничтожить все данные на этом устройстве?") +
          QStringLiteral("\r\n\r\n") + DiskName,
      kTaskDialogWarningIcon, kTaskDialogYesCancel);
  if (answer != kTaskDialogResultYes) return result;

  view.SetActionsEnabled(false);

  Logs& logs = session.logs;
  const discovery::TDeviceTable& selected = session.Selected();
  logs.AddFormatLog(QStringLiteral(" "));
  logs.AddFormatLog(QString(49, QLatin1Char('=')));
  logs.AddFormatLog(kProductTitle + QStringLiteral("; ") + ProductWebAddress());
  logs.AddFormatLog(QStringLiteral("Низкоуровневое формат.: ") + DiskName);
  logs.AddFormatLog(QStringLiteral("Объем устройства: ") + discovery::FormatThousands(selected.IdentifyData.LBA) +
                    QStringLiteral(" сектор."));

  logs.AddFormatLog(QStringLiteral("Блокирование устройства... "));
  VolumeHandleList LockedVolumeHandles;
  const bool locked =
      LockDeviceVolumes(session, selected.DeviceNumber, LockedVolumeHandles) && ClaimSelectedDisk(session);
  if (!locked) {
    logs.AddFormatLog(QStringLiteral(
        "Невозможно заблокировать устройство. Убедитесь, что у Вас нет открытых файлов на этом устройстве и "
        "повторите попытку."));
  } else {
    view.SetStopEnabled(true);
    view.FocusStop();
    logs.AddFormatLog(QStringLiteral("Форматирование... "));
    view.SetProgressState(ProgressState::Normal);
    result = ZeroFillDevice(session, view, clock, quick);
    const bool wentThrough =
        result.outcome == RunOutcome::Completed || result.outcome == RunOutcome::CompletedWithErrors;
    if (verify && wentThrough) result.verify = VerifyZeros(session, view, clock, result.endByte);
    view.SetProgressState(EndState(result));
    view.SetStopEnabled(false);
  }

  uint32_t returned = 0;
  session.platform.DeviceIoControl(session.DeviceHandle, platform::IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr,
                                   0, &returned);
  ReleaseDeviceVolumes(session.platform, LockedVolumeHandles, logs);

  if (locked) {
    logs.AddFormatLog(QString());
    logs.AddFormatLog(QStringLiteral("Запомнить для создания новых разделов."));
  }
  view.SetActionsEnabled(true);
  return result;
}

}  // namespace bramlex::format
