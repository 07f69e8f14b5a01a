#include "app/cli/json_output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "ata/smart_attribute_names.h"
#include "common/settings.h"
#include "discovery/chooser.h"
#include "discovery/formatters.h"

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
      {QStringLiteral("bus"), discovery::BusTypeToStr(id.BusType)},
      {QStringLiteral("bus_type"), static_cast<qint64>(id.BusType)},
      {QStringLiteral("model"), id.Model.trimmed()},
      {QStringLiteral("firmware"), id.FW.trimmed()},
      {QStringLiteral("serial"), id.SN.trimmed()},
      {QStringLiteral("sector_size"), static_cast<qint64>(id.SectorSize)},
      {QStringLiteral("sectors"), static_cast<qint64>(id.LBA)},
      {QStringLiteral("bytes"), static_cast<qint64>(discovery::SaturatingProduct(id.LBA, id.SectorSize))},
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
      {QStringLiteral("capacity_bytes"), static_cast<qint64>(discovery::SaturatingProduct(p.lbasectors, 512))},
      {QStringLiteral("security_supported"), p.securitysupport},
      {QStringLiteral("locked"), p.locked},
      {QStringLiteral("security_level_maximum"), p.lockedmax},
      {QStringLiteral("smart_supported"), p.smartsupport},
      {QStringLiteral("smart_enabled"), p.smartenabled},
      {QStringLiteral("hpa_supported"), p.hpasupport},
      {QStringLiteral("aam_supported"), p.aamsupport},
      {QStringLiteral("streaming_supported"), p.StreamingSupported},
      {QStringLiteral("queue_supported"), p.QueueDepth > 0},
      {QStringLiteral("queue_depth"), p.QueueDepth > 0 ? QJsonValue(static_cast<qint64>(p.QueueDepth + 1)) : QJsonValue()},
  };
}

QJsonObject AttributeJson(const ata::SmartAttribute& a) {
  const QString name = ata::SmartAttributeNames()[static_cast<size_t>(a.id - 1)].trimmed();
  return {
      {QStringLiteral("id"), a.id},
      {QStringLiteral("name"), TextOrNull(name)},
      {QStringLiteral("current"), a.current},
      {QStringLiteral("worst"), a.worst},
      {QStringLiteral("raw"), static_cast<qint64>(a.raw)},  // 48 bits: exact in a JSON number
  };
}

// C1 controls from a device's strings are escaped too, like the C0 ones the
// writer escapes itself, so that the document is safe on a terminal.
QByteArray Document(QJsonObject object) {
  object.insert(QStringLiteral("program"), kProductTitle);
  const QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
  QString out;
  for (const QChar c : text) {
    if (c.unicode() >= 0x80 && c.unicode() <= 0x9F) out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
    else out += c;
  }
  return out.toUtf8();
}

}  // namespace

QByteArray DriveListJson(const discovery::Session& session) {
  QJsonArray drives;
  for (int64_t index = 1; index <= session.DeviceCount; ++index) drives << DriveJson(session.DeviceTable[index]);
  return Document({{QStringLiteral("drives"), drives}});
}

QByteArray DetailsJson(const discovery::TDeviceTable& entry, const std::optional<ata::T_IDE_PASSPORT>& passport) {
  return Document({{QStringLiteral("drive"), DriveJson(entry)},
                   {QStringLiteral("identify"), passport ? QJsonValue(IdentifyJson(*passport)) : QJsonValue()}});
}

QByteArray SmartJson(const discovery::TDeviceTable& entry,
                     const std::optional<std::vector<ata::SmartAttribute>>& attributes) {
  QJsonValue table;
  if (attributes) {
    QJsonArray rows;
    for (const ata::SmartAttribute& attribute : *attributes) rows << AttributeJson(attribute);
    table = rows;
  }
  return Document({{QStringLiteral("drive"), DriveJson(entry)}, {QStringLiteral("attributes"), table}});
}

}  // namespace bramlex::cli
