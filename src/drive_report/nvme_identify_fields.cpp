#include "drive_report/nvme_identify_fields.h"

#include "common/formatters.h"
#include "drive_report/report_text.h"

namespace bramlex::report {
namespace {

// The text's order. The list keeps the JSON's (model, serial, firmware; crypto
// erase before block erase; the namespace last), so a few rows stand in a part of their own.
enum Part { kModel, kFirmware, kIdentity, kPhysical, kTransferLimit, kFeatures, kLaterFeatures, kTemperature };

// The transfer limit counts pages of the controller's smallest memory page,
// which is 4 KiB on the drives this program meets.
constexpr uint64_t kAssumedPageBytes = 4096;
constexpr uint8_t kLargestShownPagePower = 32;

QString Supported(bool supported) {
  return supported ? QStringLiteral("поддерживается") : QStringLiteral("не поддерживается");
}

QString Hex4(uint16_t value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper(); }

QString Blocks(uint64_t blocks, uint64_t blockBytes) {
  QString text = GroupThousands(QString::number(blocks)) + QStringLiteral(" сектор.");
  if (blockBytes != 0) {
    text += QStringLiteral(" (") +
            GroupThousands(nvme::WideNumber(blocks).Times(static_cast<uint32_t>(blockBytes)).Decimal()) +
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

QString FormatText(const nvme::NvmeLbaFormat& f) {
  const uint64_t bytes = nvme::LbaFormatBytes(f);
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

// A threshold: "70 °C (343 K)", null in the JSON when the drive gives none.
QString KelvinText(uint16_t kelvin) {
  if (kelvin == 0) return QStringLiteral("не указана");
  return QString::number(nvme::KelvinToCelsius(kelvin)) + QStringLiteral(" °C (") + QString::number(kelvin) +
         QStringLiteral(" K)");
}

Json Celsius(uint16_t kelvin) { return kelvin == 0 ? Json(nullptr) : Json(nvme::KelvinToCelsius(kelvin)); }

ReportField Named(const QString& label, const QString& value, const char* key, Json json, int part) {
  ReportField field{label, value, {}, {{QString::fromLatin1(key), std::move(json)}}};
  field.part = part;
  return field;
}

ReportField Command(const QString& subject, bool supported, const char* key, int part) {
  ReportField field = Named(subject, Supported(supported), key, supported, part);
  field.separator = QStringLiteral(" ");
  return field;
}

std::vector<ReportField> Heading(const QString& heading, int part) {
  return {TextOnly(kReportBlankLine, part), TextOnly(heading, part)};
}

QString Version(const nvme::NvmeController& c) {
  if (c.versionMajor == 0) return QStringLiteral("не указана");
  QString version = QString::number(c.versionMajor) + QLatin1Char('.') + QString::number(c.versionMinor);
  if (c.versionTertiary != 0) version += QLatin1Char('.') + QString::number(c.versionTertiary);
  return version;
}

// Its members go in "namespace"; the supported formats are rows under their heading.
std::vector<ReportField> NamespaceFields(const nvme::NvmeNamespace& ns) {
  const nvme::NvmeLbaFormat* formatted = ns.Formatted();
  const uint64_t blockBytes = formatted != nullptr ? nvme::LbaFormatBytes(*formatted) : 0;
  std::vector<ReportField> fields{
      Named(QStringLiteral("Размер пространства имен"), Blocks(ns.size, blockBytes), "namespace/size",
            QString::number(ns.size), kPhysical),
      Named(QStringLiteral("Емкость пространства имен"), Blocks(ns.capacity, blockBytes), "namespace/capacity",
            QString::number(ns.capacity), kPhysical),
      Named(QStringLiteral("Используется"), Blocks(ns.used, blockBytes), "namespace/used", QString::number(ns.used),
            kPhysical),
      Named(QStringLiteral("Формат LBA"),
            QString::number(ns.formattedIndex) + (formatted != nullptr
                                                      ? QStringLiteral(": ") + FormatText(*formatted)
                                                      : QStringLiteral(" (нет в списке поддерживаемых)")),
            "namespace/formatted_lba_bytes",
            formatted != nullptr ? Json(static_cast<int64_t>(blockBytes)) : Json(nullptr), kPhysical),
  };
  ReportField heading = TextOnly(QStringLiteral("Поддерживаемые форматы LBA:"), kPhysical);
  heading.json = {{QStringLiteral("namespace/lba_formats"), Json::array()}};
  fields.push_back(heading);
  for (std::size_t i = 0; i < ns.formats.size(); ++i) {
    const nvme::NvmeLbaFormat& f = ns.formats[i];
    const QString item = QStringLiteral("namespace/lba_formats/%1/").arg(i);
    ReportField row{QStringLiteral("  ") + QString::number(f.index),
                    FormatText(f),
                    {},
                    {{item + QStringLiteral("index"), static_cast<int64_t>(f.index)},
                     {item + QStringLiteral("bytes"), static_cast<int64_t>(nvme::LbaFormatBytes(f))},
                     {item + QStringLiteral("metadata_bytes"), f.metadataBytes}}};
    row.part = kPhysical;
    fields.push_back(row);
  }
  return fields;
}

}  // namespace

std::vector<ReportField> NvmeIdentifyFields(const nvme::NvmeController& c,
                                            const std::optional<nvme::NvmeNamespace>& ns) {
  const QString pciVendor =
      Hex4(c.pciVendor) + QStringLiteral(" (подсистема ") + Hex4(c.pciSubsystemVendor) + QLatin1Char(')');
  ReportField totalCapacity =
      Named(QStringLiteral("Общий объем NVM"), GroupThousands(c.totalCapacity.Decimal()) + QStringLiteral(" байт"),
            "total_capacity_bytes", c.totalCapacity.Decimal(), kIdentity);
  totalCapacity.shown = !c.totalCapacity.IsZero();
  std::vector<ReportField> fields{
      Named(QStringLiteral("Модель"), c.model, "model", c.model, kModel),
      Named(QStringLiteral("Серийный №"), c.serial, "serial", c.serial, kIdentity),
      Named(QStringLiteral("Редакция прошивки"), c.firmware, "firmware", c.firmware, kFirmware),
      Named(QStringLiteral("Версия NVMe"), Version(c), "nvme_version",
            QStringLiteral("%1.%2.%3").arg(c.versionMajor).arg(c.versionMinor).arg(c.versionTertiary), kIdentity),
      Named(QStringLiteral("Производитель PCI"), pciVendor, "pci_vendor", c.pciVendor, kIdentity),
      Named(QStringLiteral("Идентификатор контроллера"), QString::number(c.controllerId), "controller_id",
            c.controllerId, kIdentity),
      Named(QStringLiteral("Пространств имен"), QString::number(c.namespaceCount), "namespaces",
            static_cast<int64_t>(c.namespaceCount), kIdentity),
      totalCapacity,
      Named(QStringLiteral("Макс. размер передачи"), TransferLimit(c.mdts), "mdts", c.mdts, kTransferLimit),
  };
  const auto add = [&fields](const std::vector<ReportField>& more) {
    fields.insert(fields.end(), more.begin(), more.end());
  };
  add(Heading(QStringLiteral("ФУНКЦИИ:"), kFeatures));
  ReportField cache = Command(QStringLiteral("Энергозависимый кэш записи"), c.volatileWriteCache,
                              "volatile_write_cache", kLaterFeatures);
  cache.value = c.volatileWriteCache ? QStringLiteral("есть") : QStringLiteral("нет");
  if (!c.volatileWriteCache) cache.label = QStringLiteral("Энергозависимого кэша записи");
  add({
      Command(QStringLiteral("Форматирование NVM (Format NVM)"), c.formatNvm, "format_nvm", kFeatures),
      Command(QStringLiteral("Очистка (Sanitize) криптографическим стиранием"), c.sanitizeCrypto,
              "sanitize_crypto_erase", kLaterFeatures),
      Command(QStringLiteral("Очистка (Sanitize) блочным стиранием"), c.sanitizeBlock, "sanitize_block_erase",
              kFeatures),
      Command(QStringLiteral("Очистка (Sanitize) перезаписью"), c.sanitizeOverwrite, "sanitize_overwrite",
              kLaterFeatures),
      Command(QStringLiteral("Запись нулей (Write Zeroes)"), c.writeZeroes, "write_zeroes", kLaterFeatures),
      Command(QStringLiteral("Освобождение блоков (Deallocate/TRIM)"), c.deallocate, "deallocate", kLaterFeatures),
      cache,
  });
  add(Heading(QStringLiteral("ТЕМПЕРАТУРА:"), kTemperature));
  add({
      Named(QStringLiteral("Порог предупреждения"), KelvinText(c.warningTemperature), "warning_temperature_c",
            Celsius(c.warningTemperature), kTemperature),
      Named(QStringLiteral("Критический порог"), KelvinText(c.criticalTemperature), "critical_temperature_c",
            Celsius(c.criticalTemperature), kTemperature),
  });
  add(Heading(QStringLiteral("ФИЗИЧЕСКИЕ ПАРАМЕТРЫ:"), kPhysical));
  if (ns) {
    add(NamespaceFields(*ns));
  } else {
    ReportField missing = TextOnly(QStringLiteral("Сведения о пространстве имен недоступны."), kPhysical);
    missing.json = {{QStringLiteral("namespace"), nullptr}};
    fields.push_back(missing);
  }
  return fields;
}

QStringList NvmeDetailsLines(const nvme::NvmeController& c, const std::optional<nvme::NvmeNamespace>& ns) {
  return PartLines(NvmeIdentifyFields(c, ns));
}

Json NvmeIdentifyJson(const std::optional<nvme::NvmeController>& controller,
                      const std::optional<nvme::NvmeNamespace>& ns) {
  return controller ? FieldsJson(NvmeIdentifyFields(*controller, ns)) : Json(nullptr);
}

}  // namespace bramlex::report
