#include "format/zero_fill.h"

#include <QLocale>
#include <algorithm>
#include <optional>

#include "common/user_locale.h"
#include "discovery/formatters.h"
#include "format/rounding.h"
#include "format/zero_buffer.h"
#include "platform/win_errors.h"

namespace bramlex::format {
namespace {

using discovery::FormatThousands;

// The texts of the write errors the program knows; empty for any other code.
QString WriteErrorText(uint32_t code) {
  switch (code) {
    case platform::ERROR_FILE_NOT_FOUND:
    case platform::ERROR_DEV_NOT_EXIST:
      return QStringLiteral("Носитель был отключен");
    case platform::ERROR_WRITE_PROTECT:
      return QStringLiteral("Носитель защищен от записи");
    case platform::ERROR_NOT_READY:
    case platform::ERROR_SEM_TIMEOUT:
      return QStringLiteral("Устройство не готово (Тайм-аут)");
    case platform::ERROR_IO_DEVICE:
      return QStringLiteral("Ошибка Ввода/Вывода устройства");
    default:
      return {};
  }
}

// Codes that mean the device is gone: the run cannot go on.
bool DeviceVanished(uint32_t code) {
  return code == platform::ERROR_FILE_NOT_FOUND || code == platform::ERROR_DEV_NOT_EXIST;
}

// Offset and sector of an early end: "<offset>    LBA <sector>".
QString OffsetAndSector(int64_t position, int64_t sectorSize) {
  return FormatThousands(position) + QStringLiteral("    LBA ") +
         FormatThousands(RoundHalfEven(position, 1, sectorSize));
}

}  // namespace

int64_t SeekDevice(platform::Platform& platform, platform::Handle Handle, int64_t Offset) {
  int64_t newPosition = 0;
  if (!platform.SetFilePointerEx(Handle, Offset, &newPosition)) return -1;
  return newPosition;
}

QString WriteErrorLine(int64_t position, uint32_t code) {
  QString line = QStringLiteral("Ошибка форматирования со смещением ") + FormatThousands(position) +
                 QStringLiteral(":   ") + QString::number(code);
  const QString text = WriteErrorText(code);
  if (!text.isEmpty()) line += QStringLiteral(" - ") + text;
  return line;
}

QString SpeedCaption(int64_t bytes, int64_t elapsedMs) {
  QLocale locale = UserLocale();
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  const double megabytesPerSecond = static_cast<double>(bytes) / static_cast<double>(elapsedMs) / 1000.0;
  // A Latin M, then the Cyrillic "б/с".
  return locale.toString(megabytesPerSecond, 'f', 1) + QStringLiteral(" M") + QStringLiteral("б/с");
}

void ZeroFillDevice(discovery::Session& session, FormatView& view, const MonotonicClock& clock, bool Quick) {
  // A stop request left over from an earlier run (one that arrived in the
  // pass whose write then found the device gone) must not end this one.
  view.ClearStopRequest();

  platform::Platform& platform = session.platform;
  Logs& logs = session.logs;
  const platform::Handle handle = session.DeviceHandle;
  const int64_t lba = session.Selected().IdentifyData.LBA;
  const int64_t sectorSize = session.Selected().IdentifyData.SectorSize;

  std::optional<ZeroBuffer> buffer(std::in_place);
  view.ProcessMessages();

  int64_t total = lba * sectorSize;
  if (Quick && total > kQuickWipeBytes) total = kQuickWipeBytes;

  const int64_t start = clock.NowMs();
  int64_t position = 0;
  int64_t block = kFirstBlock;
  int64_t passes = 0;
  int64_t checkpoint = 0;  // 0: none taken yet
  int64_t previousCheckpoint = 0;
  bool aborted = false;
  const auto endRequested = [&] { return view.StopRequested() || view.WindowClosing(); };

  while (position < total && !endRequested()) {
    passes += 1;
    if (passes % kCheckpointPasses == 0) {
      if (checkpoint == 0) {
        checkpoint = clock.NowMs();
      } else {
        previousCheckpoint = checkpoint;
        checkpoint = clock.NowMs();
        if (checkpoint - previousCheckpoint < kGrowthThresholdMs) block = std::min(block * 2, kLargestBlock);
      }
    }
    if (position + block > total) block = total - position;

    const int64_t reached = position + block;
    const int percent = static_cast<int>(std::min<int64_t>(RoundHalfEven(reached, 100, total), 100));
    view.SetProgressPosition(percent);
    view.SetPercentText(QString::number(percent) + QStringLiteral("% завершено"));
    const int64_t sector = std::min(RoundHalfEven(reached, 1, sectorSize), lba);
    view.SetPositionText(QStringLiteral("Текущий сектор: ") + FormatThousands(sector));

    view.ProcessMessages();

    if (SeekDevice(platform, handle, position) != position) {
      logs.AddFormatLog(QStringLiteral("Ошибка поиска со смещением ") + FormatThousands(position));
      position += block;
    } else {
      uint32_t written = 0;
      const bool ok = platform.WriteFile(handle, buffer->data(), static_cast<uint32_t>(block), &written);
      if (!ok || written != static_cast<uint32_t>(block)) {
        const uint32_t code = platform.GetLastError();
        logs.AddFormatLog(WriteErrorLine(position, code));
        if (DeviceVanished(code)) {
          logs.AddFormatLog(QStringLiteral("Устройство было отключено, прерывание..."));
          aborted = true;
          break;
        }
      }
      position += block;  // a failed block is stepped over, never retried
    }

    const int64_t elapsed = std::max<int64_t>(clock.NowMs() - start, 0);
    if (elapsed > 0) view.SetSpeedText(SpeedCaption(position, elapsed));
  }

  buffer.reset();
  logs.AddFormatLog(QStringLiteral("Средняя скорость: ") + view.SpeedText());

  if (aborted) {
    logs.AddFormatLog(QStringLiteral("Операция прекращена со смещением ") + OffsetAndSector(position, sectorSize));
  } else if (endRequested()) {
    logs.AddFormatLog(QStringLiteral("Операция отменена со смещением ") + OffsetAndSector(position, sectorSize));
    view.ClearStopRequest();
  } else {
    view.SetProgressPosition(100);
    logs.AddFormatLog(QStringLiteral("Низкоуровневое форматирование завершено."));
  }
}

}  // namespace bramlex::format
