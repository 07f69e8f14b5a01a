#include "app/cli/json_output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/cli/disk_names.h"
#include "common/bus_names.h"
#include "common/formatters.h"
#include "common/settings.h"
#include "discovery/chooser.h"
#include "nvme/wide_number.h"
#include "platform/nvme_structs.h"
#include "platform/text_trim.h"

namespace bramlex::cli {
namespace {

QJsonValue TextOrNull(const QString& text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); }

QJsonObject DriveJson(const discovery::TDeviceTable& entry) {
  const discovery::TIdentifyDeviceData& id = entry.IdentifyData;
  QJsonArray partitions;
  for (const QString& name : entry.AssociatedPartitions.split(QLatin1Char(' '), Qt::SkipEmptyParts)) partitions << name;
  return {
      {QStringLiteral("number"), static_cast<qint64>(entry.DeviceNumber)},
      {QStringLiteral("path"), TextOrNull(entry.Location.systemPath)},
      {QStringLiteral("stable_name"), TextOrNull(entry.Location.stableName)},
      {QStringLiteral("stable_names"), QJsonArray::fromStringList(StableNamesOf(entry))},
      {QStringLiteral("bus"), BusTypeToStr(id.BusType)},
      {QStringLiteral("bus_type"), static_cast<qint64>(id.BusType)},
      {QStringLiteral("model"), platform::TrimLowCodes(id.Model)},
      {QStringLiteral("firmware"), id.FW.trimmed()},
      {QStringLiteral("serial"), id.SN.trimmed()},
      {QStringLiteral("sector_size"), static_cast<qint64>(id.SectorSize)},
      {QStringLiteral("sectors"), static_cast<qint64>(id.LBA)},
      {QStringLiteral("bytes"), static_cast<qint64>(SaturatingProduct(id.LBA, id.SectorSize))},
      {QStringLiteral("removable"), id.RemovableMedia},
      {QStringLiteral("partitions"), partitions},
  };
}

QJsonObject IdentifyJson(const ata::T_IDE_PASSPORT& p) {
  return {
      {QStringLiteral("model"), p.name},
      {QStringLiteral("firmware"), p.fw},
      {QStringLiteral("serial"), p.sn},
      {QStringLiteral("buffer_bytes"), static_cast<qint64>(p.buffersize)},
      {QStringLiteral("lba28"), p.lba28support},
      {QStringLiteral("lba48"), p.lba48support},
      {QStringLiteral("lba28_sectors"), static_cast<qint64>(p.lba28sectors)},
      {QStringLiteral("lba48_sectors"), static_cast<qint64>(p.lba48sectors)},
      {QStringLiteral("sectors"), static_cast<qint64>(p.lbasectors)},
      {QStringLiteral("capacity_bytes"), static_cast<qint64>(SaturatingProduct(p.lbasectors, 512))},
      {QStringLiteral("security_supported"), p.securitysupport},
      {QStringLiteral("locked"), p.locked},
      {QStringLiteral("security_level_maximum"), p.lockedmax},
      {QStringLiteral("smart_supported"), p.smartsupport},
      {QStringLiteral("smart_enabled"), p.smartenabled},
      {QStringLiteral("hpa_supported"), p.hpasupport},
      {QStringLiteral("aam_supported"), p.aamsupport},
      {QStringLiteral("streaming_supported"), p.StreamingSupported},
      {QStringLiteral("queue_supported"), p.QueueDepth > 0},
      {QStringLiteral("queue_depth"),
       p.QueueDepth > 0 ? QJsonValue(static_cast<qint64>(p.QueueDepth + 1)) : QJsonValue()},
  };
}

QJsonValue Celsius(uint16_t kelvin) { return kelvin == 0 ? QJsonValue() : QJsonValue(nvme::KelvinToCelsius(kelvin)); }

QJsonObject NvmeNamespaceJson(const nvme::NvmeNamespace& ns) {
  QJsonArray formats;
  for (const nvme::NvmeLbaFormat& format : ns.formats) {
    formats << QJsonObject{{QStringLiteral("index"), static_cast<qint64>(format.index)},
                           {QStringLiteral("bytes"), static_cast<qint64>(nvme::LbaFormatBytes(format))},
                           {QStringLiteral("metadata_bytes"), format.metadataBytes}};
  }
  const nvme::NvmeLbaFormat* formatted = ns.Formatted();
  return {
      {QStringLiteral("size"), QString::number(ns.size)},
      {QStringLiteral("capacity"), QString::number(ns.capacity)},
      {QStringLiteral("used"), QString::number(ns.used)},
      {QStringLiteral("formatted_lba_bytes"),
       formatted ? QJsonValue(static_cast<qint64>(nvme::LbaFormatBytes(*formatted))) : QJsonValue()},
      {QStringLiteral("lba_formats"), formats},
  };
}

QJsonObject NvmeControllerJson(const nvme::NvmeController& c, const std::optional<nvme::NvmeNamespace>& ns) {
  return {
      {QStringLiteral("model"), c.model},
      {QStringLiteral("serial"), c.serial},
      {QStringLiteral("firmware"), c.firmware},
      {QStringLiteral("nvme_version"),
       QStringLiteral("%1.%2.%3").arg(c.versionMajor).arg(c.versionMinor).arg(c.versionTertiary)},
      {QStringLiteral("pci_vendor"), c.pciVendor},
      {QStringLiteral("controller_id"), c.controllerId},
      {QStringLiteral("namespaces"), static_cast<qint64>(c.namespaceCount)},
      {QStringLiteral("total_capacity_bytes"), c.totalCapacity.Decimal()},
      {QStringLiteral("mdts"), c.mdts},
      {QStringLiteral("format_nvm"), c.formatNvm},
      {QStringLiteral("sanitize_crypto_erase"), c.sanitizeCrypto},
      {QStringLiteral("sanitize_block_erase"), c.sanitizeBlock},
      {QStringLiteral("sanitize_overwrite"), c.sanitizeOverwrite},
      {QStringLiteral("write_zeroes"), c.writeZeroes},
      {QStringLiteral("deallocate"), c.deallocate},
      {QStringLiteral("volatile_write_cache"), c.volatileWriteCache},
      {QStringLiteral("warning_temperature_c"), Celsius(c.warningTemperature)},
      {QStringLiteral("critical_temperature_c"), Celsius(c.criticalTemperature)},
      {QStringLiteral("namespace"), ns ? QJsonValue(NvmeNamespaceJson(*ns)) : QJsonValue()},
  };
}

// C1 controls from a device's strings are escaped too, like the C0 ones the
// writer escapes itself, so that the document is safe on a terminal.
QByteArray Document(QJsonObject object) {
  object.insert(QStringLiteral("program"), kProductTitle);
  const QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
  QString out;
  for (const QChar c : text) {
    if (c.unicode() >= 0x80 && c.unicode() <= 0x9F)
      out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out.toUtf8();
}

}  // namespace

QByteArray DriveListJson(const discovery::Session& session) {
  QJsonArray drives;
  for (int64_t index = 1; index <= session.DeviceCount; ++index) drives << DriveJson(session.DeviceTable[index]);
  return Document({{QStringLiteral("drives"), drives}});
}

QByteArray DetailsJson(const discovery::TDeviceTable& entry, const std::optional<ata::T_IDE_PASSPORT>& passport,
                       const QJsonObject& erase) {
  QJsonObject doc{{QStringLiteral("drive"), DriveJson(entry)},
                  {QStringLiteral("identify"), passport ? QJsonValue(IdentifyJson(*passport)) : QJsonValue()}};
  if (!erase.isEmpty()) doc.insert(QStringLiteral("erase"), erase);
  return Document(doc);
}

QByteArray SmartJson(const discovery::TDeviceTable& entry, const QJsonObject& report) {
  QJsonObject document = report;
  document.insert(QStringLiteral("drive"), DriveJson(entry));
  return Document(document);
}

QByteArray SelfTestJson(const discovery::TDeviceTable& entry, const QJsonObject& members) {
  return SmartJson(entry, members);
}

QByteArray NvmeDetailsJson(const discovery::TDeviceTable& entry, const std::optional<nvme::NvmeController>& controller,
                           const std::optional<nvme::NvmeNamespace>& ns, const QJsonObject& erase) {
  QJsonObject doc{
      {QStringLiteral("drive"), DriveJson(entry)},
      {QStringLiteral("nvme_identify"), controller ? QJsonValue(NvmeControllerJson(*controller, ns)) : QJsonValue()}};
  if (!erase.isEmpty()) doc.insert(QStringLiteral("erase"), erase);
  return Document(doc);
}

}  // namespace bramlex::cli
