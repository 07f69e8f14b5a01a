#include "drive_report/decoded_values.h"

#include <algorithm>

#include "nvme/nvme_identify_decoder.h"
#include "nvme/wide_number.h"
#include "platform/nvme_structs.h"

namespace bramlex::report {
namespace {

constexpr uint8_t kPowerOnHours = 9;
constexpr uint8_t kPowerCycles = 12;
constexpr uint8_t kReallocated = 5;
constexpr uint8_t kAirflowTemperature = 190;
constexpr uint8_t kTemperature = 194;
constexpr uint8_t kPending = 197;
// Counts and hours sit in the low 32 bits; makers use the bytes above for other things.
constexpr uint64_t kLowCount = 0xFFFFFFFFu;

const ata::SmartAttribute* Find(const std::vector<ata::SmartAttribute>& attributes, uint8_t id) {
  for (const ata::SmartAttribute& a : attributes) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

// Where the makers keep the minimum and maximum, as raw byte pairs (low, high)
// with the bytes that must be zero for the pair to mean that.
struct MinMaxPlace {
  size_t low, high;
  std::vector<size_t> zeros;
};

std::optional<TemperatureReading> FromRaw(const std::array<uint8_t, 6>& raw) {
  TemperatureReading reading;
  reading.current = raw[0];
  const MinMaxPlace places[] = {
      {2, 4, {1, 3, 5}},  // xx HH xx LL xx TT, or LL and HH the other way round
      {2, 3, {4, 5}},     // 00 00 HH LL xx TT
      {1, 2, {3, 4, 5}},  // 00 00 00 HH LL TT
  };
  for (const MinMaxPlace& place : places) {
    bool clean = true;
    for (size_t zero : place.zeros) clean = clean && raw[zero] == 0;
    const int a = raw[place.low], b = raw[place.high];
    const int lo = std::min(a, b), hi = std::max(a, b);
    if (clean && lo > 0 && lo <= reading.current && reading.current <= hi) {
      reading.minimum = lo;
      reading.maximum = hi;
      break;
    }
  }
  return reading;
}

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

void AddCount(std::vector<ReportField>& fields, const std::vector<ata::SmartAttribute>& attributes, uint8_t id,
              const QString& label, const QString& key, const QString& note = QString()) {
  if (const ata::SmartAttribute* a = Find(attributes, id)) {
    fields.push_back(Count(label, key, a->raw & kLowCount, note));
  } else {
    fields.push_back({label, QStringLiteral("не сообщается"), QString(), {{key, nullptr}}});
  }
}

}  // namespace

std::optional<TemperatureReading> AtaTemperature(const std::vector<ata::SmartAttribute>& attributes) {
  const ata::SmartAttribute* a = Find(attributes, kTemperature);
  if (a == nullptr) a = Find(attributes, kAirflowTemperature);
  if (a == nullptr) return std::nullopt;
  return FromRaw(a->rawBytes);
}

std::vector<ReportField> AtaDecodedFields(const std::vector<ata::SmartAttribute>& attributes) {
  std::vector<ReportField> fields{TemperatureField(AtaTemperature(attributes))};
  AddCount(fields, attributes, kPowerOnHours, QStringLiteral("Время работы"), QStringLiteral("power_on_hours"),
           QStringLiteral("ч."));
  AddCount(fields, attributes, kPowerCycles, QStringLiteral("Включений"), QStringLiteral("power_cycles"));
  AddCount(fields, attributes, kReallocated, QStringLiteral("Переназначенные секторы"),
           QStringLiteral("reallocated_sectors"));
  AddCount(fields, attributes, kPending, QStringLiteral("Нестабильные секторы"), QStringLiteral("pending_sectors"));
  return fields;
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
    QString line = field.label + QStringLiteral(": ") + field.value;
    if (!field.note.isEmpty())
      line += (field.note.startsWith(QLatin1Char('%')) ? QString() : QStringLiteral(" ")) + field.note;
    lines << line;
  }
  return lines;
}

}  // namespace bramlex::report
