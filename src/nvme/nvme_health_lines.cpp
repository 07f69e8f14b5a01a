#include "nvme/nvme_health_lines.h"

#include "ata/smart_table.h"
#include "discovery/formatters.h"
#include "nvme/nvme_identify_decoder.h"
#include "nvme/wide_number.h"
#include "platform/nvme_structs.h"

namespace bramlex::nvme {
namespace {

using ata::PadLeft;
using ata::PadRight;

constexpr int kNameWidth = 38;
constexpr int kValueWidth = 20;
constexpr int kWarningBits = 8;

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
  QStringList words;
  for (int bit = 0; bit < kWarningBits; ++bit) {
    if ((bits >> bit) & 1) words << WarningBitText(bit);
  }
  return words.isEmpty() ? QStringLiteral("нет") : words.join(QStringLiteral("; "));
}

QString Row(const QString& name, const QString& value, const QString& note = QString()) {
  QString row = QStringLiteral(" ") + PadRight(name, kNameWidth) + PadLeft(value, kValueWidth);
  if (!note.isEmpty()) row += QStringLiteral("  ") + note;
  return row;
}

QString CounterRow(const QString& name, const uint8_t (&field)[16], const QString& note = QString()) {
  return Row(name, WideNumber::FromLittleEndian(field).Decimal(), note);
}

QString DataUnitsRow(const QString& name, const uint8_t (&field)[16]) {
  const WideNumber units = WideNumber::FromLittleEndian(field);
  return Row(name, units.Decimal(),
             QStringLiteral("= ") + discovery::GroupThousands(units.Times(kNvmeDataUnitBytes).Decimal()) +
                 QStringLiteral(" байт"));
}

QString TemperatureRow(const QString& name, uint16_t kelvin) {
  if (kelvin == 0) return Row(name, QStringLiteral("-"), QStringLiteral("не сообщается"));
  return Row(name, QString::number(KelvinToCelsius(kelvin)),
             QStringLiteral("°C (") + QString::number(kelvin) + QStringLiteral(" K)"));
}

}  // namespace

QString CriticalWarningLine(uint8_t criticalWarning) {
  if (criticalWarning == 0) return QStringLiteral("Критических предупреждений нет.");
  return QStringLiteral("ВНИМАНИЕ: накопитель сообщает о критическом состоянии (") + HexByte(criticalWarning) +
         QStringLiteral("): ") + WarningWords(criticalWarning) + QLatin1Char('.');
}

QStringList NvmeHealthLines(const NvmeHealthBlock& block) {
  const auto log = platform::ReadLayout<platform::NVME_HEALTH_INFO_LOG>(block);
  QStringList lines;
  lines << CriticalWarningLine(log.CriticalWarning);
  lines << QStringLiteral(" ");
  lines << Row(QStringLiteral("Параметр"), QStringLiteral("Значение"), QStringLiteral("Примечание"));
  lines << ata::SmartTableRule();
  lines << Row(QStringLiteral("Critical Warning"), HexByte(log.CriticalWarning), WarningWords(log.CriticalWarning));
  lines << TemperatureRow(QStringLiteral("Composite Temperature"), log.CompositeTemperature);
  lines << Row(QStringLiteral("Available Spare"), QString::number(log.AvailableSpare), QStringLiteral("%"));
  lines << Row(QStringLiteral("Available Spare Threshold"), QString::number(log.AvailableSpareThreshold),
               QStringLiteral("%"));
  lines << Row(QStringLiteral("Percentage Used"), QString::number(log.PercentageUsed), QStringLiteral("%"));
  lines << Row(QStringLiteral("Endurance Group Critical Warning"), HexByte(log.EnduranceGroupCriticalWarning),
               WarningWords(log.EnduranceGroupCriticalWarning));
  lines << DataUnitsRow(QStringLiteral("Data Units Read"), log.DataUnitsRead);
  lines << DataUnitsRow(QStringLiteral("Data Units Written"), log.DataUnitsWritten);
  lines << CounterRow(QStringLiteral("Host Read Commands"), log.HostReadCommands);
  lines << CounterRow(QStringLiteral("Host Write Commands"), log.HostWriteCommands);
  lines << CounterRow(QStringLiteral("Controller Busy Time"), log.ControllerBusyTime, QStringLiteral("мин."));
  lines << CounterRow(QStringLiteral("Power Cycles"), log.PowerCycles);
  lines << CounterRow(QStringLiteral("Power On Hours"), log.PowerOnHours, QStringLiteral("ч."));
  lines << CounterRow(QStringLiteral("Unsafe Shutdowns"), log.UnsafeShutdowns);
  lines << CounterRow(QStringLiteral("Media and Data Integrity Errors"), log.MediaErrors);
  lines << CounterRow(QStringLiteral("Error Information Log Entries"), log.ErrorInfoLogEntryCount);
  lines << Row(QStringLiteral("Warning Comp. Temperature Time"), QString::number(log.WarningCompositeTemperatureTime),
               QStringLiteral("мин."));
  lines << Row(QStringLiteral("Critical Comp. Temperature Time"), QString::number(log.CriticalCompositeTemperatureTime),
               QStringLiteral("мин."));
  for (int sensor = 0; sensor < 8; ++sensor) {
    lines << TemperatureRow(QStringLiteral("Temperature Sensor ") + QString::number(sensor + 1),
                            log.TemperatureSensor[sensor]);
  }
  lines << Row(QStringLiteral("Thermal Mgmt Temp 1 Transitions"), QString::number(log.ThermalMgmtTemp1TransitionCount));
  lines << Row(QStringLiteral("Thermal Mgmt Temp 2 Transitions"), QString::number(log.ThermalMgmtTemp2TransitionCount));
  lines << Row(QStringLiteral("Thermal Mgmt Temp 1 Total Time"), QString::number(log.ThermalMgmtTemp1TotalTime),
               QStringLiteral("с"));
  lines << Row(QStringLiteral("Thermal Mgmt Temp 2 Total Time"), QString::number(log.ThermalMgmtTemp2TotalTime),
               QStringLiteral("с"));
  return lines;
}

}  // namespace bramlex::nvme
