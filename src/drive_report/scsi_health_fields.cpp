#include "drive_report/scsi_health_fields.h"

#include "common/formatters.h"

namespace bramlex::report {
namespace {

QString Hex2(uint8_t value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(); }

Json Number(const std::optional<uint64_t>& n) { return n ? Json(*n) : Json(nullptr); }
Json Number(const std::optional<uint32_t>& n) { return n ? Json(*n) : Json(nullptr); }
Json Number(const std::optional<uint8_t>& n) { return n ? Json(*n) : Json(nullptr); }

QString Count(const std::optional<uint64_t>& n) {
  return n ? FormatThousands(static_cast<int64_t>(*n)) : QStringLiteral("не сообщается");
}

void AddCounters(std::vector<ReportField>& fields, const char* label, const char* key,
                 const std::optional<scsi::ScsiErrorCounters>& c) {
  if (!c) {
    fields.push_back(JsonOnly(QString::fromUtf8(key), nullptr));
    return;
  }
  QString value = QStringLiteral("исправлено %1, не исправлено %2").arg(Count(c->corrected), Count(c->uncorrected));
  QString note;
  if (c->bytesProcessed) {
    note = QStringLiteral("(обработано %1 ГБ)")
               .arg(FormatThousands(static_cast<int64_t>(*c->bytesProcessed / 1000000000)));
  }
  fields.push_back({QString::fromUtf8(label),
                    value,
                    note,
                    {{key,
                      {{"corrected", Number(c->corrected)},
                       {"uncorrected", Number(c->uncorrected)},
                       {"bytes_processed", Number(c->bytesProcessed)}}}}});
}

QString Cycles(const std::optional<uint32_t>& done, const std::optional<uint32_t>& specified) {
  QString text = done ? FormatThousands(*done) : QStringLiteral("не сообщается");
  if (specified) text += QStringLiteral(" из допустимых ") + FormatThousands(*specified);
  return text;
}

void JudgeCounters(const char* what, const std::optional<scsi::ScsiErrorCounters>& c, VerdictFindings& findings) {
  if (c && c->uncorrected && *c->uncorrected > 0) {
    findings.Add(Verdict::Worn,
                 QStringLiteral("неисправленные ошибки %1: %2").arg(QString::fromUtf8(what)).arg(*c->uncorrected));
  }
}

void JudgeCycles(const char* what, const std::optional<uint32_t>& done, const std::optional<uint32_t>& specified,
                 VerdictFindings& findings) {
  if (done && specified && *specified > 0 && *done >= *specified) {
    findings.Add(
        Verdict::Worn,
        QStringLiteral("%1: %2, не меньше допустимых %3").arg(QString::fromUtf8(what)).arg(*done).arg(*specified));
  }
}

}  // namespace

std::vector<ReportField> ScsiHealthFields(const scsi::ScsiHealth& h) {
  std::vector<ReportField> fields;
  if (h.exceptionAsc) {
    const uint8_t asc = *h.exceptionAsc;
    const uint8_t ascq = h.exceptionAscq.value_or(0);
    fields.push_back({QStringLiteral("Предсказание отказа"),
                      scsi::ExceptionText(asc, ascq),
                      asc != 0 || ascq != 0 ? QStringLiteral("(ASC %1h/%2h)").arg(Hex2(asc), Hex2(ascq)) : QString(),
                      {{"informational_exception",
                        {{"asc", asc}, {"ascq", ascq}, {"text", scsi::ExceptionText(asc, ascq).toStdString()}}}}});
  } else {
    fields.push_back({QStringLiteral("Предсказание отказа"),
                      QStringLiteral("накопитель не сообщает"),
                      {},
                      {{"informational_exception", nullptr}}});
  }
  QString temperature = h.temperature ? QStringLiteral("%1 °C").arg(*h.temperature) : QStringLiteral("не сообщается");
  fields.push_back(
      {QStringLiteral("Температура"),
       temperature,
       h.referenceTemperature ? QStringLiteral("(допустимая накопителем: %1 °C)").arg(*h.referenceTemperature)
                              : QString(),
       {{"temperature", Number(h.temperature)}, {"reference_temperature", Number(h.referenceTemperature)}}});
  if (h.startStopCycles || h.specifiedStartStopCycles) {
    fields.push_back({QStringLiteral("Циклы пуска-останова"),
                      Cycles(h.startStopCycles, h.specifiedStartStopCycles),
                      {},
                      {{"start_stop_cycles", Number(h.startStopCycles)},
                       {"specified_start_stop_cycles", Number(h.specifiedStartStopCycles)}}});
  } else {
    fields.push_back(JsonOnly({{"start_stop_cycles", nullptr}, {"specified_start_stop_cycles", nullptr}}));
  }
  if (h.loadUnloadCycles || h.specifiedLoadUnloadCycles) {
    fields.push_back({QStringLiteral("Циклы загрузки-выгрузки головок"),
                      Cycles(h.loadUnloadCycles, h.specifiedLoadUnloadCycles),
                      {},
                      {{"load_unload_cycles", Number(h.loadUnloadCycles)},
                       {"specified_load_unload_cycles", Number(h.specifiedLoadUnloadCycles)}}});
  } else {
    fields.push_back(JsonOnly({{"load_unload_cycles", nullptr}, {"specified_load_unload_cycles", nullptr}}));
  }
  AddCounters(fields, "Ошибки чтения", "read_errors", h.readErrors);
  AddCounters(fields, "Ошибки записи", "write_errors", h.writeErrors);
  AddCounters(fields, "Ошибки проверки", "verify_errors", h.verifyErrors);
  if (h.percentageUsed) {
    fields.push_back({QStringLiteral("Ресурс израсходован"),
                      QStringLiteral("%1%").arg(*h.percentageUsed),
                      {},
                      {{"percentage_used", *h.percentageUsed}}});
  } else {
    fields.push_back(JsonOnly(QStringLiteral("percentage_used"), nullptr));
  }
  if (h.backgroundScan) {
    fields.push_back({QStringLiteral("Фоновое сканирование"),
                      QStringLiteral("проходов %1, найдено ошибок носителя %2")
                          .arg(h.backgroundScan->scansPerformed)
                          .arg(h.backgroundScan->mediumErrors),
                      {},
                      {{"background_scan",
                        {{"scans_performed", h.backgroundScan->scansPerformed},
                         {"medium_errors", h.backgroundScan->mediumErrors}}}}});
  } else {
    fields.push_back(JsonOnly(QStringLiteral("background_scan"), nullptr));
  }
  return fields;
}

HealthVerdict ScsiHealthVerdict(const std::optional<scsi::ScsiHealth>& health) {
  if (!health) return {Verdict::Unknown, {QStringLiteral("накопитель не отдает журналы (LOG SENSE)")}};
  const scsi::ScsiHealth& h = *health;
  VerdictFindings findings;
  if (!h.exceptionAsc) {
    findings.Add(Verdict::Good, QStringLiteral("накопитель не ведет журнал информационных исключений: своего "
                                               "предсказания отказа он не сообщает"));
  } else if (scsi::PredictsFailure(*h.exceptionAsc)) {
    findings.Add(Verdict::Failing, QStringLiteral("накопитель предсказывает отказ: %1 (ASC %2h/%3h)")
                                       .arg(scsi::ExceptionText(*h.exceptionAsc, h.exceptionAscq.value_or(0)),
                                            Hex2(*h.exceptionAsc), Hex2(h.exceptionAscq.value_or(0))));
  } else if (*h.exceptionAsc != 0) {
    findings.Add(Verdict::Worn, QStringLiteral("накопитель сообщает: %1 (ASC %2h/%3h)")
                                    .arg(scsi::ExceptionText(*h.exceptionAsc, h.exceptionAscq.value_or(0)),
                                         Hex2(*h.exceptionAsc), Hex2(h.exceptionAscq.value_or(0))));
  } else {
    findings.Add(Verdict::Good, QStringLiteral("накопитель не предсказывает отказ"));
  }
  JudgeCounters("чтения", h.readErrors, findings);
  JudgeCounters("записи", h.writeErrors, findings);
  JudgeCounters("проверки", h.verifyErrors, findings);
  if (h.temperature && h.referenceTemperature && *h.temperature >= *h.referenceTemperature) {
    findings.Add(Verdict::Worn, QStringLiteral("температура %1 °C не ниже допустимой накопителем (%2 °C)")
                                    .arg(*h.temperature)
                                    .arg(*h.referenceTemperature));
  }
  JudgeCycles("циклы пуска-останова", h.startStopCycles, h.specifiedStartStopCycles, findings);
  JudgeCycles("циклы загрузки-выгрузки головок", h.loadUnloadCycles, h.specifiedLoadUnloadCycles, findings);
  if (h.percentageUsed && *h.percentageUsed >= 100) {
    findings.Add(Verdict::Worn, QStringLiteral("ресурс израсходован: %1%").arg(*h.percentageUsed));
  }
  if (h.backgroundScan && h.backgroundScan->mediumErrors > 0) {
    findings.Add(Verdict::Worn,
                 QStringLiteral("фоновое сканирование нашло ошибки носителя: %1").arg(h.backgroundScan->mediumErrors));
  }
  return findings.Result();
}

std::vector<SelfTestEntry> ScsiSelfTestEntries(const std::vector<scsi::ScsiSelfTestResult>& results) {
  std::vector<SelfTestEntry> entries;
  for (const scsi::ScsiSelfTestResult& r : results) {
    SelfTestEntry e;
    switch (r.code) {
      case 1:
      case 5: e.typeKey = QStringLiteral("short"), e.type = QStringLiteral("короткая"); break;
      case 2:
      case 6: e.typeKey = QStringLiteral("extended"), e.type = QStringLiteral("расширенная"); break;
      default: e.typeKey = QStringLiteral("other"), e.type = QStringLiteral("другая"); break;
    }
    switch (r.result) {
      case 0x0: e.statusKey = QStringLiteral("completed"), e.status = QStringLiteral("завершена без ошибок"); break;
      case 0x1: e.statusKey = QStringLiteral("aborted"), e.status = QStringLiteral("прервана по команде"); break;
      case 0x2: e.statusKey = QStringLiteral("interrupted"), e.status = QStringLiteral("прервана сбросом"); break;
      case 0x3: e.statusKey = QStringLiteral("fatal_error"), e.status = QStringLiteral("фатальная ошибка"); break;
      case 0x4:
        e.statusKey = QStringLiteral("failed_unknown_segment"),
        e.status = QStringLiteral("ошибка (сегмент неизвестен)");
        break;
      case 0x5:
      case 0x6:
      case 0x7: e.statusKey = QStringLiteral("failed_segment"), e.status = QStringLiteral("ошибка в сегменте"); break;
      case 0xF: e.statusKey = QStringLiteral("in_progress"), e.status = QStringLiteral("выполняется"); break;
      default: e.statusKey = QStringLiteral("unknown"), e.status = QStringLiteral("неизвестный результат"); break;
    }
    e.failed = r.result >= 0x3 && r.result <= 0x7;
    e.powerOnHours = r.powerOnHours;
    e.failingLba = r.failingLba;
    entries.push_back(e);
  }
  return entries;
}

}  // namespace bramlex::report
