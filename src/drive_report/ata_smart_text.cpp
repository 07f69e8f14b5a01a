#include "drive_report/ata_smart_text.h"

#include "ata/smart_attribute_names.h"
#include "drive_report/report_text.h"

namespace bramlex::report {
namespace {

constexpr uint8_t kTemperatureAttribute = 194;

}  // namespace

QString SmartTableHeader() {
  return QStringLiteral("          Атрибут                      Текущий   Худший          Raw       Примечание");
}

QString SmartTableRule() { return TableRule(); }

QString SmartAttributeRow(const ata::SmartAttribute& a) {
  QString row = QStringLiteral(" ") + PadRight(QString::number(a.id), 3) + QStringLiteral("  ") +
                QStringLiteral("%1").arg(a.id, 2, 16, QLatin1Char('0')).toUpper() + QStringLiteral("  ") +
                ata::SmartAttributeName(a.id) + QStringLiteral("     ") + PadLeft(QString::number(a.current), 5) +
                QStringLiteral("  ") + PadLeft(QString::number(a.worst), 7) + QStringLiteral("  ") +
                PadLeft(QString::number(a.raw), 16);
  if (a.id == kTemperatureAttribute) {
    row += QStringLiteral("  (") + QString::number(a.rawLowest) + QStringLiteral(" градус.) ");
  }
  return row;
}

Json SmartAttributeJson(const ata::SmartAttribute& a) {
  const QString name = ata::SmartAttributeNames()[static_cast<size_t>(a.id - 1)].trimmed();
  return {
      {"id", a.id},
      {"name", TextOrNull(name)},
      {"current", a.current},
      {"worst", a.worst},
      {"raw", static_cast<int64_t>(a.raw)},  // 48 bits
      {"threshold", OrNull(a.threshold)},
      {"prefailure", a.PreFailure()},
  };
}

}  // namespace bramlex::report
