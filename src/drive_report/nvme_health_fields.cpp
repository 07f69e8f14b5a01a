#include "drive_report/nvme_health_fields.h"

#include "common/formatters.h"
#include "drive_report/report_text.h"
#include "nvme/nvme_identify_decoder.h"
#include "nvme/wide_number.h"
#include "platform/nvme_structs.h"

namespace bramlex::report {
namespace {

constexpr int kNameWidth = 38;
constexpr int kValueWidth = 20;
constexpr int kWarningBits = 8;
constexpr int kTemperatureSensors = 8;

// What each bit of the critical warning means, bit 0 first.
QString WarningBitText(int bit) {
  switch (bit) {
    case 0: return QStringLiteral("запасная область ниже порога");
    case 1: return QStringLiteral("температура вне допустимых пределов");
    case 2: return QStringLiteral("надежность снижена из-за ошибок носителя или внутренних ошибок");
    case 3: return QStringLiteral("носитель переведен в режим только для чтения");
    case 4: return QStringLiteral("отказ резервного питания энергозависимой памяти");
    case 5: return QStringLiteral("постоянная область памяти перешла в режим только для чтения");
    default: return QStringLiteral("неизвестный бит ") + QString::number(bit);
  }
}

QString HexByte(uint8_t value) {
  return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

QString WarningWords(uint8_t bits) {
  const QStringList words = CriticalWarningWords(bits);
  return words.isEmpty() ? QStringLiteral("нет") : words.join(QStringLiteral("; "));
}

QString Row(const QString& name, const QString& value, const QString& note = QString()) {
  QString row = QStringLiteral(" ") + PadRight(name, kNameWidth) + PadLeft(value, kValueWidth);
  if (!note.isEmpty()) row += QStringLiteral("  ") + note;
  return row;
}

ReportField Number(const QString& label, const QString& key, uint32_t value, const QString& note = QString()) {
  return {label, QString::number(value), note, {{key, static_cast<int64_t>(value)}}};
}

ReportField Warning(const QString& label, const QString& key, uint8_t bits) {
  return {label, HexByte(bits), WarningWords(bits), {{key, bits}}};
}

// A 128-bit counter: a decimal string in the JSON, exact beyond 2^53.
ReportField Counter(const QString& label, const QString& key, const uint8_t (&field)[16],
                    const QString& note = QString()) {
  const QString decimal = nvme::WideNumber::FromLittleEndian(field).Decimal();
  return {label, decimal, note, {{key, decimal}}};
}

ReportField DataUnits(const QString& label, const QString& key, const QString& bytesKey, const uint8_t (&field)[16]) {
  const nvme::WideNumber units = nvme::WideNumber::FromLittleEndian(field);
  const QString bytes = units.Times(kNvmeDataUnitBytes).Decimal();
  return {label,
          units.Decimal(),
          QStringLiteral("= ") + GroupThousands(bytes) + QStringLiteral(" байт"),
          {{key, units.Decimal()}, {bytesKey, bytes}}};
}

// A temperature in Kelvin, 0 when the drive does not report it (null in the JSON).
ReportField Temperature(const QString& label, const QString& key, uint16_t kelvin) {
  if (kelvin == 0) return {label, QStringLiteral("-"), QStringLiteral("не сообщается"), {{key, nullptr}}};
  const int celsius = nvme::KelvinToCelsius(kelvin);
  return {label,
          QString::number(celsius),
          QStringLiteral("°C (") + QString::number(kelvin) + QStringLiteral(" K)"),
          {{key, celsius}}};
}

}  // namespace

QStringList CriticalWarningWords(uint8_t criticalWarning) {
  QStringList words;
  for (int bit = 0; bit < kWarningBits; ++bit) {
    if ((criticalWarning >> bit) & 1) words << WarningBitText(bit);
  }
  return words;
}

QString CriticalWarningLine(uint8_t criticalWarning) {
  if (criticalWarning == 0) return QStringLiteral("Критических предупреждений нет.");
  return QStringLiteral("ВНИМАНИЕ: накопитель сообщает о критическом состоянии (") + HexByte(criticalWarning) +
         QStringLiteral("): ") + WarningWords(criticalWarning) + QLatin1Char('.');
}

std::vector<ReportField> NvmeHealthFields(const nvme::NvmeHealthBlock& block) {
  const auto log = platform::ReadLayout<platform::NVME_HEALTH_INFO_LOG>(block);
  const QString percent = QStringLiteral("%");
  const QString minutes = QStringLiteral("мин.");
  std::vector<ReportField> fields = {
      Warning(QStringLiteral("Critical Warning"), QStringLiteral("critical_warning"), log.CriticalWarning),
      Temperature(QStringLiteral("Composite Temperature"), QStringLiteral("temperature_c"), log.CompositeTemperature),
      Number(QStringLiteral("Available Spare"), QStringLiteral("available_spare"), log.AvailableSpare, percent),
      Number(QStringLiteral("Available Spare Threshold"), QStringLiteral("available_spare_threshold"),
             log.AvailableSpareThreshold, percent),
      Number(QStringLiteral("Percentage Used"), QStringLiteral("percentage_used"), log.PercentageUsed, percent),
      Warning(QStringLiteral("Endurance Group Critical Warning"), QStringLiteral("endurance_group_critical_warning"),
              log.EnduranceGroupCriticalWarning),
      DataUnits(QStringLiteral("Data Units Read"), QStringLiteral("data_units_read"), QStringLiteral("data_read_bytes"),
                log.DataUnitsRead),
      DataUnits(QStringLiteral("Data Units Written"), QStringLiteral("data_units_written"),
                QStringLiteral("data_written_bytes"), log.DataUnitsWritten),
      Counter(QStringLiteral("Host Read Commands"), QStringLiteral("host_read_commands"), log.HostReadCommands),
      Counter(QStringLiteral("Host Write Commands"), QStringLiteral("host_write_commands"), log.HostWriteCommands),
      Counter(QStringLiteral("Controller Busy Time"), QStringLiteral("controller_busy_minutes"), log.ControllerBusyTime,
              minutes),
      Counter(QStringLiteral("Power Cycles"), QStringLiteral("power_cycles"), log.PowerCycles),
      Counter(QStringLiteral("Power On Hours"), QStringLiteral("power_on_hours"), log.PowerOnHours,
              QStringLiteral("ч.")),
      Counter(QStringLiteral("Unsafe Shutdowns"), QStringLiteral("unsafe_shutdowns"), log.UnsafeShutdowns),
      Counter(QStringLiteral("Media and Data Integrity Errors"), QStringLiteral("media_errors"), log.MediaErrors),
      Counter(QStringLiteral("Error Information Log Entries"), QStringLiteral("error_log_entries"),
              log.ErrorInfoLogEntryCount),
      Number(QStringLiteral("Warning Comp. Temperature Time"), QStringLiteral("warning_temperature_minutes"),
             log.WarningCompositeTemperatureTime, minutes),
      Number(QStringLiteral("Critical Comp. Temperature Time"), QStringLiteral("critical_temperature_minutes"),
             log.CriticalCompositeTemperatureTime, minutes),
  };
  for (int sensor = 0; sensor < kTemperatureSensors; ++sensor) {
    const QString number = QString::number(sensor + 1);
    fields.push_back(Temperature(QStringLiteral("Temperature Sensor ") + number,
                                 QStringLiteral("temperature_sensor_%1_c").arg(number), log.TemperatureSensor[sensor]));
  }
  fields.push_back(Number(QStringLiteral("Thermal Mgmt Temp 1 Transitions"),
                          QStringLiteral("thermal_mgmt_temp1_transitions"), log.ThermalMgmtTemp1TransitionCount));
  fields.push_back(Number(QStringLiteral("Thermal Mgmt Temp 2 Transitions"),
                          QStringLiteral("thermal_mgmt_temp2_transitions"), log.ThermalMgmtTemp2TransitionCount));
  fields.push_back(Number(QStringLiteral("Thermal Mgmt Temp 1 Total Time"),
                          QStringLiteral("thermal_mgmt_temp1_seconds"), log.ThermalMgmtTemp1TotalTime,
                          QStringLiteral("с")));
  fields.push_back(Number(QStringLiteral("Thermal Mgmt Temp 2 Total Time"),
                          QStringLiteral("thermal_mgmt_temp2_seconds"), log.ThermalMgmtTemp2TotalTime,
                          QStringLiteral("с")));
  return fields;
}

QStringList NvmeHealthLines(const nvme::NvmeHealthBlock& block) {
  const auto log = platform::ReadLayout<platform::NVME_HEALTH_INFO_LOG>(block);
  QStringList lines;
  lines << CriticalWarningLine(log.CriticalWarning);
  lines << kReportBlankLine;
  lines << Row(QStringLiteral("Параметр"), QStringLiteral("Значение"), QStringLiteral("Примечание"));
  lines << TableRule();
  for (const ReportField& field : NvmeHealthFields(block)) lines << Row(field.label, field.value, field.note);
  return lines;
}

Json NvmeHealthJson(const nvme::NvmeHealthBlock& block) { return FieldsJson(NvmeHealthFields(block)); }

}  // namespace bramlex::report
