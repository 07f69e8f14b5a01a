#include "drive_report/health_verdict.h"

#include <algorithm>

#include "ata/smart_attribute_names.h"
#include "drive_report/nvme_health_fields.h"
#include "nvme/wide_number.h"
#include "platform/nvme_structs.h"

namespace bramlex::report {
namespace {

constexpr uint8_t kNvmeTemperatureWarningBit = 0x02;
constexpr uint8_t kNvmeSpareWarningBit = 0x01;
constexpr uint8_t kPercentageWornOut = 100;

// The attributes whose decoded count predicts failure when it is not zero.
struct Predictor {
  AttributeRole role;
  const char* what;
};
constexpr Predictor kPredictors[] = {
    {AttributeRole::ReallocatedSectors, "переназначенные секторы"},
    {AttributeRole::ReportedUncorrectable, "неисправимые ошибки"},
    {AttributeRole::CommandTimeouts, "тайм-ауты команд"},
    {AttributeRole::PendingSectors, "нестабильные секторы"},
    {AttributeRole::OfflineUncorrectable, "неисправимые секторы (офлайн)"},
};

QString AttributeName(const ata::SmartAttribute& a) {
  const QString name = ata::SmartAttributeNames()[static_cast<size_t>(a.id - 1)].trimmed();
  return QStringLiteral("атрибут %1%2")
      .arg(a.id)
      .arg(name.isEmpty() ? QString() : QStringLiteral(" (") + name + QLatin1Char(')'));
}

void JudgeThresholds(const std::vector<AttributeValue>& values, VerdictFindings& findings) {
  for (const AttributeValue& v : values) {
    const ata::SmartAttribute& a = v.attribute;
    // A threshold of 0 never trips; it only says the attribute has none.
    if (!a.threshold || *a.threshold == 0) continue;
    // The family keeps raw data in the normalized bytes.
    if ((v.definition.flags & ata::attribute_flag::kNoNormalized) != 0) continue;
    const QString limits = QStringLiteral("порог %1").arg(*a.threshold);
    if (a.current <= *a.threshold) {
      findings.Add(a.PreFailure() ? Verdict::Failing : Verdict::Worn,
                   AttributeName(a) + QStringLiteral(": значение %1 не выше порога (%2)").arg(a.current).arg(limits));
    } else if ((v.definition.flags & ata::attribute_flag::kNoWorst) == 0 && a.worst <= *a.threshold) {
      findings.Add(
          Verdict::Worn,
          AttributeName(a) + QStringLiteral(": худшее значение %1 было не выше порога (%2)").arg(a.worst).arg(limits));
    }
  }
}

void JudgePredictors(const std::vector<AttributeValue>& values, const DriveDatabaseFacts& facts,
                     VerdictFindings& findings) {
  for (const Predictor& p : kPredictors) {
    for (const AttributeValue& v : values) {
      if (v.role != p.role) continue;
      const QString what = QStringLiteral("%1 (атрибут %2)").arg(QString::fromUtf8(p.what)).arg(v.attribute.id);
      if (!v.plausible) {
        findings.Add(Verdict::Good, what + QStringLiteral(": ") + UndeterminedText(v) + FormatSource(v, facts) +
                                        QStringLiteral(", в оценку не входит"));
      } else if (v.value.number != 0) {
        findings.Add(Verdict::Worn, what + QStringLiteral(": %1").arg(v.value.number) + FormatSource(v, facts));
      }
    }
  }
}

}  // namespace

HealthVerdict AtaHealth(const ata::AtaSmartReadings& readings, const std::vector<AttributeValue>& values,
                        const DriveDatabaseFacts& facts) {
  if (!readings.data) {
    return {Verdict::Unknown,
            {QStringLiteral("накопитель не отдает данные SMART: S.M.A.R.T. не поддерживается или выключен, "
                            "или контроллер (мост USB) не передает команды ATA")}};
  }
  VerdictFindings findings;
  if (values.empty()) {
    if (!readings.thresholdExceeded) {
      return {Verdict::Unknown,
              {QStringLiteral("в данных SMART нет ни одного атрибута, и SMART RETURN STATUS не "
                              "получен")}};
    }
    findings.Add(Verdict::Good, QStringLiteral("в данных SMART нет ни одного атрибута: оценка только по SMART "
                                               "RETURN STATUS"));
  }
  if (!readings.thresholdExceeded) {
    findings.Add(Verdict::Good, QStringLiteral("SMART RETURN STATUS: накопитель не ответил"));
  } else if (*readings.thresholdExceeded) {
    findings.Add(Verdict::Failing, QStringLiteral("SMART RETURN STATUS: накопитель сообщает о превышении порога"));
  } else {
    findings.Add(Verdict::Good, QStringLiteral("SMART RETURN STATUS: пороги не превышены"));
  }
  if (!readings.thresholds) findings.Add(Verdict::Good, QStringLiteral("пороги атрибутов не прочитаны"));
  JudgeThresholds(values, findings);
  JudgePredictors(values, facts, findings);
  return findings.Result();
}

HealthVerdict NvmeHealth(const std::optional<nvme::NvmeHealthBlock>& block) {
  if (!block) return {Verdict::Unknown, {QStringLiteral("накопитель не отдает журнал SMART / Health")}};
  const auto log = platform::ReadLayout<platform::NVME_HEALTH_INFO_LOG>(*block);
  VerdictFindings findings;
  const QStringList words = CriticalWarningWords(log.CriticalWarning);
  for (int bit = 0, word = 0; bit < 8; ++bit) {
    if (((log.CriticalWarning >> bit) & 1) == 0) continue;
    // Heat passes; everything else the drive warns of stays.
    const Verdict verdict = (1u << bit) == kNvmeTemperatureWarningBit ? Verdict::Worn : Verdict::Failing;
    findings.Add(verdict, QStringLiteral("критическое предупреждение: ") + words[word++]);
  }
  if (log.AvailableSpare < log.AvailableSpareThreshold && (log.CriticalWarning & kNvmeSpareWarningBit) == 0) {
    findings.Add(Verdict::Failing, QStringLiteral("запасная область %1% ниже порога %2%")
                                       .arg(log.AvailableSpare)
                                       .arg(log.AvailableSpareThreshold));
  }
  if (log.PercentageUsed >= kPercentageWornOut) {
    findings.Add(Verdict::Worn, QStringLiteral("ресурс израсходован: %1%").arg(log.PercentageUsed));
  }
  const nvme::WideNumber mediaErrors = nvme::WideNumber::FromLittleEndian(log.MediaErrors);
  if (!mediaErrors.IsZero()) {
    findings.Add(Verdict::Worn, QStringLiteral("ошибки носителя и целостности данных: ") + mediaErrors.Decimal());
  }
  HealthVerdict result = findings.Result();
  if (result.reasons.isEmpty()) result.reasons << QStringLiteral("критических предупреждений нет");
  return result;
}

QString VerdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::Good: return QStringLiteral("исправен");
    case Verdict::Worn: return QStringLiteral("есть признаки износа");
    case Verdict::Failing: return QStringLiteral("неисправен");
    case Verdict::Unknown: return QStringLiteral("неизвестно");
  }
  return {};
}

QStringList VerdictLines(const HealthVerdict& health) {
  QStringList lines{QStringLiteral("Состояние: ") + VerdictText(health.verdict)};
  for (const QString& reason : health.reasons) lines << QStringLiteral("  ") + reason;
  return lines;
}

Json VerdictJson(const HealthVerdict& health) {
  static const char* const kNames[] = {"good", "worn", "failing", "unknown"};
  return {{"verdict", kNames[static_cast<int>(health.verdict)]}, {"reasons", health.reasons}};
}

}  // namespace bramlex::report
