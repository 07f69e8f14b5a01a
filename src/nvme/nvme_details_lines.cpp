#include "nvme/nvme_details_lines.h"

#include "common/formatters.h"

namespace bramlex::nvme {
namespace {

// The transfer limit counts pages of the controller's smallest memory page,
// which is 4 KiB on the drives this program meets.
constexpr uint64_t kAssumedPageBytes = 4096;
constexpr uint8_t kLargestShownPagePower = 32;

QString Supported(bool supported, const QString& subject) {
  return subject + (supported ? QStringLiteral(" поддерживается") : QStringLiteral(" не поддерживается"));
}

QString Hex4(uint16_t value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper(); }

QString Blocks(uint64_t blocks, uint64_t blockBytes) {
  QString text = GroupThousands(QString::number(blocks)) + QStringLiteral(" сектор.");
  if (blockBytes != 0) {
    text += QStringLiteral(" (") +
            GroupThousands(WideNumber(blocks).Times(static_cast<uint32_t>(blockBytes)).Decimal()) +
            QStringLiteral(" байт)");
  }
  return text;
}

QString Performance(uint8_t relative) {
  switch (relative) {
    case 0: return QStringLiteral("наилучшая");
    case 1: return QStringLiteral("высокая");
    case 2: return QStringLiteral("хорошая");
    default: return QStringLiteral("сниженная");
  }
}

QString FormatText(const NvmeLbaFormat& f) {
  const uint64_t bytes = LbaFormatBytes(f);
  const QString size = bytes != 0
                           ? QString::number(bytes) + QStringLiteral(" байт")
                           : QStringLiteral("недопустимый (2^") + QString::number(f.sizePower) + QLatin1Char(')');
  return size + QStringLiteral(", метаданные ") + QString::number(f.metadataBytes) +
         QStringLiteral(" байт, производительность ") + Performance(f.relativePerformance);
}

QString TransferLimit(uint8_t mdts) {
  if (mdts == 0) return QStringLiteral("не ограничен");
  if (mdts >= kLargestShownPagePower) return QStringLiteral("2^") + QString::number(mdts) + QStringLiteral(" страниц");
  const uint64_t pages = uint64_t{1} << mdts;
  return FormatThousands(static_cast<int64_t>(pages)) + QStringLiteral(" страниц (") +
         FormatThousands(static_cast<int64_t>(pages * kAssumedPageBytes)) + QStringLiteral(" байт при странице ") +
         QString::number(kAssumedPageBytes) + QStringLiteral(" байт)");
}

void AddNamespaceLines(QStringList& lines, const NvmeNamespace& ns) {
  const NvmeLbaFormat* formatted = ns.Formatted();
  const uint64_t blockBytes = formatted != nullptr ? LbaFormatBytes(*formatted) : 0;
  lines << QStringLiteral("Размер пространства имен: ") + Blocks(ns.size, blockBytes);
  lines << QStringLiteral("Емкость пространства имен: ") + Blocks(ns.capacity, blockBytes);
  lines << QStringLiteral("Используется: ") + Blocks(ns.used, blockBytes);
  if (formatted != nullptr) {
    lines << QStringLiteral("Формат LBA: ") + QString::number(ns.formattedIndex) + QStringLiteral(": ") +
                 FormatText(*formatted);
  } else {
    lines << QStringLiteral("Формат LBA: ") + QString::number(ns.formattedIndex) +
                 QStringLiteral(" (нет в списке поддерживаемых)");
  }
  lines << QStringLiteral("Поддерживаемые форматы LBA:");
  for (const NvmeLbaFormat& f : ns.formats) {
    lines << QStringLiteral("  ") + QString::number(f.index) + QStringLiteral(": ") + FormatText(f);
  }
}

}  // namespace

QString KelvinText(uint16_t kelvin) {
  if (kelvin == 0) return QStringLiteral("не указана");
  return QString::number(KelvinToCelsius(kelvin)) + QStringLiteral(" °C (") + QString::number(kelvin) +
         QStringLiteral(" K)");
}

QStringList NvmeDetailsLines(const NvmeController& c, const std::optional<NvmeNamespace>& ns) {
  QStringList lines;
  lines << QStringLiteral("Модель: ") + c.model;
  lines << QStringLiteral("Редакция прошивки: ") + c.firmware;
  lines << QStringLiteral("Серийный №: ") + c.serial;
  QString version = QString::number(c.versionMajor) + QLatin1Char('.') + QString::number(c.versionMinor);
  if (c.versionTertiary != 0) version += QLatin1Char('.') + QString::number(c.versionTertiary);
  lines << QStringLiteral("Версия NVMe: ") + (c.versionMajor != 0 ? version : QStringLiteral("не указана"));
  lines << QStringLiteral("Производитель PCI: ") + Hex4(c.pciVendor) + QStringLiteral(" (подсистема ") +
               Hex4(c.pciSubsystemVendor) + QLatin1Char(')');
  lines << QStringLiteral("Идентификатор контроллера: ") + QString::number(c.controllerId);
  lines << QStringLiteral("Пространств имен: ") + QString::number(c.namespaceCount);
  if (!c.totalCapacity.IsZero()) {
    lines << QStringLiteral("Общий объем NVM: ") + GroupThousands(c.totalCapacity.Decimal()) + QStringLiteral(" байт");
  }
  lines << QStringLiteral(" ");

  lines << QStringLiteral("ФИЗИЧЕСКИЕ ПАРАМЕТРЫ:");
  if (ns)
    AddNamespaceLines(lines, *ns);
  else
    lines << QStringLiteral("Сведения о пространстве имен недоступны.");
  lines << QStringLiteral("Макс. размер передачи: ") + TransferLimit(c.mdts);
  lines << QStringLiteral(" ");

  lines << QStringLiteral("ФУНКЦИИ:");
  lines << Supported(c.formatNvm, QStringLiteral("Форматирование NVM (Format NVM)"));
  lines << Supported(c.sanitizeBlock, QStringLiteral("Очистка (Sanitize) блочным стиранием"));
  lines << Supported(c.sanitizeCrypto, QStringLiteral("Очистка (Sanitize) криптографическим стиранием"));
  lines << Supported(c.sanitizeOverwrite, QStringLiteral("Очистка (Sanitize) перезаписью"));
  lines << Supported(c.writeZeroes, QStringLiteral("Запись нулей (Write Zeroes)"));
  lines << Supported(c.deallocate, QStringLiteral("Освобождение блоков (Deallocate/TRIM)"));
  lines << (c.volatileWriteCache ? QStringLiteral("Энергозависимый кэш записи есть")
                                 : QStringLiteral("Энергозависимого кэша записи нет"));
  lines << QStringLiteral(" ");

  lines << QStringLiteral("ТЕМПЕРАТУРА:");
  lines << QStringLiteral("Порог предупреждения: ") + KelvinText(c.warningTemperature);
  lines << QStringLiteral("Критический порог: ") + KelvinText(c.criticalTemperature);
  return lines;
}

}  // namespace bramlex::nvme
