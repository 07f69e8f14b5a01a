#include "drive_report/decoded_values.h"

#include <cmath>

#include "nvme/nvme_identify_decoder.h"
#include "nvme/wide_number.h"
#include "platform/nvme_structs.h"

namespace bramlex::report {
namespace {

// The decoded values of an ATA drive: label, JSON key, role, note.
struct AtaDecoded {
  const char* label;
  const char* key;
  AttributeRole role;
  const char* note;
};
const AtaDecoded kAtaCounts[] = {
    {"Время работы", "power_on_hours", AttributeRole::PowerOnTime, "ч."},
    {"Включений", "power_cycles", AttributeRole::PowerCycles, ""},
    {"Переназначенные секторы", "reallocated_sectors", AttributeRole::ReallocatedSectors, ""},
    {"Нестабильные секторы", "pending_sectors", AttributeRole::PendingSectors, ""},
};

ReportField Count(const QString& label, const QString& key, uint64_t value, const QString& note = QString()) {
  return {label, QString::number(value), note, {{key, static_cast<int64_t>(value)}}};
}

// A 128-bit counter: a JSON number while it is exact there, else a decimal string.
ReportField WideCount(const QString& label, const QString& key, const uint8_t (&field)[16],
                      const QString& note = QString()) {
  const QString decimal = nvme::WideNumber::FromLittleEndian(field).Decimal();
  const Json json = decimal.size() <= 15 ? Json(decimal.toLongLong()) : Json(decimal);
  return {label, decimal, note, {{key, json}}};
}

ReportField TemperatureField(const std::optional<TemperatureReading>& t) {
  const QString label = QStringLiteral("Температура");
  if (!t) {
    return {label, QStringLiteral("не сообщается"), QString(), {{QStringLiteral("temperature_c"), nullptr}}};
  }
  QString note;
  if (t->minimum) note = QStringLiteral("(мин. %1, макс. %2 °C)").arg(*t->minimum).arg(*t->maximum);
  return {label,
          QString::number(t->current) + QStringLiteral(" °C"),
          note,
          {{QStringLiteral("temperature_c"), t->current},
           {QStringLiteral("temperature_min_c"), OrNull(t->minimum)},
           {QStringLiteral("temperature_max_c"), OrNull(t->maximum)}}};
}

ReportField AtaCount(const std::vector<AttributeValue>& values, const AtaDecoded& d) {
  const QString label = QString::fromUtf8(d.label), key = QString::fromUtf8(d.key);
  const AttributeValue* v = FindRole(values, d.role);
  if (v == nullptr) return {label, QStringLiteral("не сообщается"), QString(), {{key, nullptr}}};
  if (!v->plausible) return {label, UndeterminedText(*v), QString(), {{key, nullptr}}};
  return Count(label, key, v->value.number, QString::fromUtf8(d.note));
}

}  // namespace

std::optional<TemperatureReading> AtaTemperature(const std::vector<AttributeValue>& values) {
  const AttributeValue* v = FindRole(values, AttributeRole::Temperature);
  if (v == nullptr || !v->plausible) return std::nullopt;
  // Tenths of a degree round to the nearest degree.
  return TemperatureReading{static_cast<int>(std::lround(v->value.celsius)), v->value.minimum, v->value.maximum};
}

std::vector<ReportField> AtaDecodedFields(const std::vector<AttributeValue>& values) {
  std::vector<ReportField> fields;
  const AttributeValue* t = FindRole(values, AttributeRole::Temperature);
  if (t != nullptr && !t->plausible) {
    fields.push_back({QStringLiteral("Температура"),
                      UndeterminedText(*t),
                      QString(),
                      {{QStringLiteral("temperature_c"), nullptr},
                       {QStringLiteral("temperature_min_c"), nullptr},
                       {QStringLiteral("temperature_max_c"), nullptr}}});
  } else {
    fields.push_back(TemperatureField(AtaTemperature(values)));
  }
  for (const AtaDecoded& d : kAtaCounts) fields.push_back(AtaCount(values, d));
  return fields;
}

Json AtaUndeterminedJson(const std::vector<AttributeValue>& values) {
  Json list = Json::array();
  const auto add = [&](const char* key, AttributeRole role) {
    const AttributeValue* v = FindRole(values, role);
    if (v == nullptr || v->plausible) return;
    list.push_back({{"key", key},
                    {"attribute", v->attribute.id},
                    {"raw", static_cast<int64_t>(v->attribute.raw)},
                    {"reason", v->implausibleWhy}});
  };
  add("temperature_c", AttributeRole::Temperature);
  for (const AtaDecoded& d : kAtaCounts) add(d.key, d.role);
  return list;
}

std::vector<ReportField> NvmeDecodedFields(const nvme::NvmeHealthBlock& block) {
  const auto log = platform::ReadLayout<platform::NVME_HEALTH_INFO_LOG>(block);
  std::optional<TemperatureReading> temperature;
  if (log.CompositeTemperature != 0)
    temperature = TemperatureReading{nvme::KelvinToCelsius(log.CompositeTemperature), std::nullopt, std::nullopt};
  return {
      TemperatureField(temperature),
      WideCount(QStringLiteral("Время работы"), QStringLiteral("power_on_hours"), log.PowerOnHours,
                QStringLiteral("ч.")),
      WideCount(QStringLiteral("Включений"), QStringLiteral("power_cycles"), log.PowerCycles),
      Count(QStringLiteral("Запасная область"), QStringLiteral("available_spare"), log.AvailableSpare,
            QStringLiteral("% (порог %1%)").arg(log.AvailableSpareThreshold)),
      Count(QStringLiteral("Израсходовано ресурса"), QStringLiteral("percentage_used"), log.PercentageUsed,
            QStringLiteral("%")),
      WideCount(QStringLiteral("Ошибки носителя"), QStringLiteral("media_errors"), log.MediaErrors),
  };
}

QStringList DecodedLines(const std::vector<ReportField>& fields) {
  QStringList lines;
  for (const ReportField& field : fields) {
    if (!field.shown) continue;
    QString line = field.label + QStringLiteral(": ") + field.value;
    if (!field.note.isEmpty())
      line += (field.note.startsWith(QLatin1Char('%')) ? QString() : QStringLiteral(" ")) + field.note;
    lines << line;
  }
  return lines;
}

}  // namespace bramlex::report
