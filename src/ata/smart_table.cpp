#include "ata/smart_table.h"

#include "ata/smart_attribute_names.h"

namespace bramlex::ata {
namespace {

constexpr size_t kFirstEntry = 2;
constexpr size_t kEntrySize = 12;
constexpr size_t kMaxEntries = 30;
constexpr size_t kRawBytes = 6;
constexpr uint8_t kTemperatureAttribute = 194;

}  // namespace

std::vector<SmartAttribute> SmartAttributeTable(const AtaDataBlock& data) {
  std::vector<SmartAttribute> table;
  for (size_t i = 0; i < kMaxEntries; ++i) {
    const size_t at = kFirstEntry + i * kEntrySize;
    if (data[at] == 0) break;
    SmartAttribute attribute;
    attribute.id = data[at];
    attribute.current = data[at + 3];
    attribute.worst = data[at + 4];
    for (size_t b = kRawBytes; b-- > 0;) attribute.raw = (attribute.raw << 8) | data[at + 5 + b];
    attribute.rawLowest = data[at + 5];
    table.push_back(attribute);
  }
  return table;
}

QString PadRight(const QString& text, int width) { return text.leftJustified(width, QLatin1Char(' ')); }
QString PadLeft(const QString& text, int width) { return text.rightJustified(width, QLatin1Char(' ')); }

QString SmartTableHeader() {
  return QStringLiteral("          Атрибут                      Текущий   Худший          Raw       Примечание");
}

QString SmartTableRule() { return QString(88, QLatin1Char('-')); }

QString SmartAttributeRow(const SmartAttribute& a) {
  QString row = QStringLiteral(" ") + PadRight(QString::number(a.id), 3) + QStringLiteral("  ") +
                QStringLiteral("%1").arg(a.id, 2, 16, QLatin1Char('0')).toUpper() + QStringLiteral("  ") +
                SmartAttributeName(a.id) + QStringLiteral("     ") + PadLeft(QString::number(a.current), 5) +
                QStringLiteral("  ") + PadLeft(QString::number(a.worst), 7) + QStringLiteral("  ") +
                PadLeft(QString::number(a.raw), 16);
  if (a.id == kTemperatureAttribute) {
    row += QStringLiteral("  (") + QString::number(a.rawLowest) + QStringLiteral(" градус.) ");
  }
  return row;
}

}  // namespace bramlex::ata
