#include "format/run_report.h"

#include <QStringList>
#include <cmath>

#include "common/bus_names.h"
#include "common/formatters.h"
#include "common/json_document.h"
#include "common/sanitization_table.h"
#include "common/settings.h"
#include "discovery/chooser.h"
#include "format/progress_times.h"
#include "format/read_sense.h"

namespace bramlex::format {
namespace {

int64_t UnwrittenSectors(const RunResult& result) {
  int64_t sectors = 0;
  for (const FailedRange& range : result.failed) sectors += range.sectors;
  return sectors;
}

QString LocalStamp(const QDateTime& time) {
  if (!time.isValid()) return QStringLiteral("—");
  return IsoWithOffset(time).replace(QLatin1Char('T'), QLatin1Char(' '));
}

QString OneDecimal(double value) { return QString::number(value, 'f', 1); }

QString HiddenText(const std::optional<int64_t>& hidden) {
  if (!hidden) return QStringLiteral("нет сведений");
  if (*hidden == 0) return QStringLiteral("нет");
  return FormatThousands(*hidden) + QStringLiteral(" сектор., не стёрты");
}

QString VerifyText(const std::optional<VerifyResult>& verify) {
  if (!verify) return QStringLiteral("не выполнялась");
  QString text = verify->sample ? QStringLiteral("выборочная, ") : QStringLiteral("полная, ");
  if (verify->nonzeroSectors == 0) {
    text += QStringLiteral("проверено %1 сектор., все содержат нули").arg(FormatThousands(verify->sectorsChecked));
  } else {
    text += QStringLiteral("из %1 проверенных секторов %2 не содержат нули, первый LBA %3")
                .arg(FormatThousands(verify->sectorsChecked), FormatThousands(verify->nonzeroSectors),
                     FormatThousands(verify->firstNonzeroLba.value_or(0)));
  }
  if (verify->unreadableSectors > 0) {
    text += QStringLiteral(", не прочитаны %1 сектор.").arg(FormatThousands(verify->unreadableSectors));
    if (const auto first = verify->FirstUnreadableLba())
      text += QStringLiteral(", первый LBA ") + FormatThousands(*first);
  }
  if (!verify->finished) text += QStringLiteral(" (проверка не дошла до конца)");
  return text;
}

QString RangeText(const ByteRange& range) {
  return QStringLiteral("байты с %1 по %2 (%3 байт)")
      .arg(FormatThousands(range.first), FormatThousands(std::max(range.end - 1, range.first)),
           FormatThousands(range.size()));
}

// What of the range stayed unwritten: the failed sectors of a run that went
// through, or the part that an early end never reached.
void UnwrittenLines(const ReportedDevice& device, const RunResult& result, QStringList& lines) {
  const bool wentThrough = result.outcome == RunOutcome::Completed ||
                           result.outcome == RunOutcome::CompletedWithErrors ||
                           result.outcome == RunOutcome::VerificationFailed;
  if (!wentThrough) {
    const int64_t end = result.endRange ? result.endRange->end : result.endByte;
    if (result.bytesWritten == 0 && result.failed.empty() && result.reachedByte <= result.firstByte) {
      lines << QStringLiteral("Не записанные секторы: весь диапазон, запись не выполнялась");
    } else if (result.reachedByte < end) {
      const ByteRange left{std::max(result.reachedByte, result.firstByte), end};
      lines << QStringLiteral("Не записанные секторы: запись не дошла до LBA %1–%2 (%3), ")
                       .arg(FormatThousands(left.first / device.sectorSize),
                            FormatThousands((left.end - 1) / device.sectorSize),
                            FormatThousands(left.size() / device.sectorSize)) +
                   RangeText(left);
    }
  } else if (result.failed.empty()) {
    lines << QStringLiteral("Не записанные секторы: нет");
  }
  if (result.failed.empty()) return;
  lines << QStringLiteral("Не записанные секторы: %1 (%2 байт) в %3 диапазонах:")
               .arg(FormatThousands(UnwrittenSectors(result)),
                    FormatThousands(UnwrittenSectors(result) * device.sectorSize),
                    FormatThousands(static_cast<int64_t>(result.failed.size())));
  for (const FailedRange& range : result.failed) {
    lines << QStringLiteral("    LBA %1–%2 (%3), ошибка %4")
                 .arg(FormatThousands(range.firstLba), FormatThousands(range.firstLba + range.sectors - 1),
                      FormatThousands(range.sectors))
                 .arg(range.error);
  }
}

Json AttemptsJson(const std::vector<RunAttempt>& attempts) {
  Json out = Json::array();
  for (const RunAttempt& attempt : attempts) {
    out.push_back({{"started", TextOrNull(IsoWithOffset(attempt.started))},
                   {"finished", TextOrNull(IsoWithOffset(attempt.finished))},
                   {"first_byte", attempt.firstByte},
                   {"end_byte", attempt.endByte}});
  }
  return out;
}

// The attempts of a resumed wipe: each with its times and the part of the disk it wrote.
void AttemptLines(const RunResult& result, QStringList& lines) {
  if (result.attempts.empty()) return;
  lines << QStringLiteral("Возобновлений после прерывания: %1, попыток: %2")
               .arg(result.ResumedTimes())
               .arg(result.attempts.size());
  int n = 0;
  for (const RunAttempt& attempt : result.attempts) {
    lines << QStringLiteral("    попытка %1: %2 — %3, ")
                     .arg(++n)
                     .arg(LocalStamp(attempt.started), LocalStamp(attempt.finished)) +
                 RangeText({attempt.firstByte, attempt.endByte});
  }
}

Json SpeedProfileJson(const std::vector<SpeedPoint>& points) {
  Json out = Json::array();
  for (const SpeedPoint& point : points) {
    out.push_back(SpeedPointJson(point));
  }
  return out;
}

}  // namespace

QString OutcomeText(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Completed: return QStringLiteral("завершено, весь диапазон записан");
    case RunOutcome::CompletedWithErrors: return QStringLiteral("завершено с ошибками, часть секторов не записана");
    case RunOutcome::VerificationFailed: return QStringLiteral("проверка не пройдена, не все секторы содержат нули");
    case RunOutcome::Cancelled: return QStringLiteral("отменено пользователем");
    case RunOutcome::Aborted: return QStringLiteral("прервано: устройство было отключено");
    case RunOutcome::Refused: return QStringLiteral("отказ, ничего не записано");
  }
  return {};
}

ReportedDevice ReportedDeviceOf(const discovery::TDeviceTable& entry) {
  ReportedDevice device;
  device.path = entry.Location.systemPath.isEmpty() ? entry.DevicePath : entry.Location.systemPath;
  device.stableName = entry.Location.stableName;
  device.model = entry.IdentifyData.Model.trimmed();
  device.serial = entry.IdentifyData.SN.trimmed();
  device.serialKnown = !entry.IdentifyData.SerialMissing;
  device.firmware = entry.IdentifyData.FW.trimmed();
  device.bus = BusTypeToStr(entry.IdentifyData.BusType);
  device.sectorSize = entry.IdentifyData.SectorSize;
  device.sectors = entry.IdentifyData.LBA;
  return device;
}

Json SpeedPointJson(const SpeedPoint& point) {
  return {{"phase", point.phase == SpeedPhase::Write ? "write" : "read_back"},
          {"position", point.position},
          {"mb_per_s", point.mbPerSecond}};
}

QString OutcomeKey(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Completed: return QStringLiteral("completed");
    case RunOutcome::CompletedWithErrors: return QStringLiteral("completed_with_errors");
    case RunOutcome::VerificationFailed: return QStringLiteral("verification_failed");
    case RunOutcome::Cancelled: return QStringLiteral("cancelled");
    case RunOutcome::Aborted: return QStringLiteral("aborted");
    case RunOutcome::Refused: return QStringLiteral("refused");
  }
  return {};
}

QString IsoWithOffset(const QDateTime& time) {
  if (!time.isValid()) return {};
  // The time as it was read, with its own offset.
  const QDateTime& local = time;
  const int offset = local.offsetFromUtc();
  const int minutes = (offset < 0 ? -offset : offset) / 60;
  return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
         QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray RunReportJson(const ReportedDevice& device, const RunResult& result) {
  const auto rangesJson = [](const std::vector<FailedRange>& list) {
    Json out = Json::array();
    for (const FailedRange& range : list) {
      Json item{{"first_lba", range.firstLba}, {"sectors", range.sectors}, {"error", range.error}};
      if (range.sense) item["sense"] = SenseJson(range);
      out.push_back(item);
    }
    return out;
  };
  const Json failed = rangesJson(result.failed);
  Json verify = nullptr;
  if (result.verify) {
    verify = {{"kind", result.verify->sample ? "sample" : "full"},
              {"finished", result.verify->finished},
              {"sectors_checked", result.verify->sectorsChecked},
              {"nonzero_sectors", result.verify->nonzeroSectors},
              {"first_nonzero_lba", OrNull(result.verify->firstNonzeroLba)},
              {"unreadable_sectors", result.verify->unreadableSectors},
              {"first_unreadable_lba", OrNull(result.verify->FirstUnreadableLba())},
              {"unreadable", rangesJson(result.verify->unreadable)}};
  }
  Json ranges = Json::array();
  ranges.push_back({{"first_byte", result.firstByte}, {"end_byte", result.endByte}});
  if (result.endRange) ranges.push_back({{"first_byte", result.endRange->first}, {"end_byte", result.endRange->end}});
  const Json report = {
      {"program", kProductTitle},
      {"device",
       {{"path", device.path},
        {"stable_name", TextOrNull(device.stableName)},
        {"model", device.model},
        {"serial", device.serialKnown ? Json(device.serial) : Json(nullptr)},
        {"firmware", device.firmware},
        {"bus", device.bus},
        {"sector_size", device.sectorSize},
        {"sectors", device.sectors},
        {"bytes", device.sectors * device.sectorSize},
        {"hidden_sectors", OrNull(result.hiddenSectors)}}},
      {"host", HostIdentityJson(result.host)},
      {"mode", result.quick ? "quick" : "full"},
      {"method", kZeroFillMethod},
      {"sanitization", SanitizationJson(SanitizationOf(kZeroFillMethod))},
      {"sanitization_basis", SanitizationBasisJson(SanitizationOf(kZeroFillMethod))},
      {"range", {{"first_byte", result.firstByte}, {"end_byte", result.endByte}}},
      {"ranges", ranges},
      {"started", IsoWithOffset(result.started)},
      {"finished", IsoWithOffset(result.finished)},
      {"seconds", result.seconds},
      {"outcome", OutcomeKey(result.outcome)},
      {"end_reason", TextOrNull(result.endReason)},
      {"reached_byte", result.reachedByte},
      {"bytes_written", result.bytesWritten},
      {"failed", failed},
      {"verify", verify},
      {"average_mb_per_s", result.averageMbPerSecond},
      {"flush_error", OrNull(result.flushError)},
      {"unsigned_reason", TextOrNull(result.unsignedReason)},
      {"resumed", result.ResumedTimes()},
      {"attempts", AttemptsJson(result.attempts)},
      {"speed_profile", SpeedProfileJson(result.speedProfile)},
  };
  return QByteArray::fromStdString(report.dump(2) + "\n");
}

QString RunReportText(const ReportedDevice& device, const RunResult& result) {
  QStringList lines;
  lines << QStringLiteral("Отчёт о низкоуровневом форматировании") << QString();
  lines << QStringLiteral("Программа: ") + kProductTitle;
  lines << QStringLiteral("Устройство: ") + device.path;
  lines << QStringLiteral("Модель: ") + device.model;
  lines << QStringLiteral("Серийный номер: ") +
               (device.serialKnown ? device.serial : QStringLiteral("устройство его не сообщает"));
  lines << QStringLiteral("Прошивка: ") + device.firmware;
  lines << QStringLiteral("Шина: ") + device.bus;
  lines << QStringLiteral("Объём: %1 сектор. по %2 байт (%3 байт)")
               .arg(FormatThousands(device.sectors), FormatThousands(device.sectorSize),
                    FormatThousands(device.sectors * device.sectorSize));
  lines << QStringLiteral("Скрытые секторы (HPA): ") + HiddenText(result.hiddenSectors);
  lines << QStringLiteral("Компьютер: ") + HostIdentityText(result.host);
  lines << QString();
  lines << QStringLiteral("Режим: ") +
               (result.quick ? QStringLiteral("быстрая очистка") : QStringLiteral("полная очистка"));
  if (const auto basis = SanitizationOf(kZeroFillMethod)) {
    lines << QStringLiteral("Категория способа (%1): ").arg(kSanitizationStandards) + SanitizationLine(*basis);
  }
  lines << QStringLiteral("Диапазон: ") + RangeText({result.firstByte, result.endByte});
  if (result.endRange) lines << QStringLiteral("Диапазон в конце диска: ") + RangeText(*result.endRange);
  lines << QStringLiteral("Начало: ") + LocalStamp(result.started);
  lines << QStringLiteral("Окончание: ") + LocalStamp(result.finished);
  lines << QStringLiteral("Длительность: ") + ClockDuration(std::llround(result.seconds * 1000));
  const bool watchdogStop = result.outcome == RunOutcome::Aborted && result.endReason.startsWith(kWatchdogStop);
  lines << QStringLiteral("Итог: ") + (watchdogStop ? kWatchdogAbortText : OutcomeText(result.outcome));
  if (!result.endReason.isEmpty()) lines << QStringLiteral("Причина: ") + result.endReason;
  if (result.stopAfterLastBlock) lines << QStringLiteral("Остановка пришла после записи последнего блока");
  lines << QStringLiteral("Записано: ") + FormatThousands(result.bytesWritten) + QStringLiteral(" байт");
  UnwrittenLines(device, result, lines);
  if (result.flushError) {
    lines << QStringLiteral("Сброс кэша устройства: ошибка %1, записанное может быть не на носителе")
                 .arg(*result.flushError);
  }
  lines << QStringLiteral("Проверка: ") + VerifyText(result.verify);
  if (result.verify && !result.verify->unreadable.empty()) {
    lines << QStringLiteral("Не прочитанные при проверке секторы: %1 в %2 диапазонах:")
                 .arg(FormatThousands(result.verify->unreadableSectors),
                      FormatThousands(static_cast<int64_t>(result.verify->unreadable.size())));
    for (const FailedRange& range : result.verify->unreadable) {
      lines << QStringLiteral("    LBA %1–%2 (%3), ошибка %4")
                       .arg(FormatThousands(range.firstLba), FormatThousands(range.firstLba + range.sectors - 1),
                            FormatThousands(range.sectors))
                       .arg(range.error) +
                   SenseSuffix(range);
    }
  }
  lines << QStringLiteral("Средняя скорость: ") + OneDecimal(result.averageMbPerSecond) + QStringLiteral(" МБ/с");
  AttemptLines(result, lines);
  if (!result.unsignedReason.isEmpty()) lines << kUnsignedReportLine + result.unsignedReason;
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace bramlex::format
