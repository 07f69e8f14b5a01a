#include "app/cli/json_output.h"

#include "app/cli/disk_names.h"
#include "common/bus_names.h"
#include "common/formatters.h"
#include "common/settings.h"
#include "discovery/chooser.h"
#include "platform/text_trim.h"

namespace bramlex::cli {
namespace {

Json DriveJson(const discovery::TDeviceTable& entry) {
  const discovery::TIdentifyDeviceData& id = entry.IdentifyData;
  return {
      {"number", static_cast<int64_t>(entry.DeviceNumber)},
      {"path", TextOrNull(entry.Location.systemPath)},
      {"stable_name", TextOrNull(entry.Location.stableName)},
      {"stable_names", StableNamesOf(entry)},
      {"bus", BusTypeToStr(id.BusType)},
      {"bus_type", static_cast<int64_t>(id.BusType)},
      {"model", platform::TrimLowCodes(id.Model)},
      {"firmware", id.FW.trimmed()},
      {"serial", id.SN.trimmed()},
      {"sector_size", static_cast<int64_t>(id.SectorSize)},
      {"sectors", static_cast<int64_t>(id.LBA)},
      {"bytes", static_cast<int64_t>(SaturatingProduct(id.LBA, id.SectorSize))},
      {"removable", id.RemovableMedia},
      {"partitions", entry.AssociatedPartitions.split(QLatin1Char(' '), Qt::SkipEmptyParts)},
  };
}

// "program" first, then the members in their order. C1 controls from a
// device's strings are escaped too, like the C0 ones the writer escapes
// itself, so that the document is safe on a terminal.
QByteArray Document(const Json& members) {
  Json document{{"program", kProductTitle}};
  for (const auto& [key, value] : members.items()) document[key] = value;
  const QByteArray text = JsonDocumentText(document);
  QByteArray out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
    if (lead == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080 to U+009F in UTF-8
      out += QStringLiteral("\\u%1").arg(int(next), 4, 16, QLatin1Char('0')).toLatin1();
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

QByteArray DriveListJson(const discovery::Session& session) {
  Json drives = Json::array();
  for (int64_t index = 1; index <= session.DeviceCount; ++index)
    drives.push_back(DriveJson(session.DeviceTable[index]));
  return Document({{"drives", drives}});
}

QByteArray DetailsJson(const discovery::TDeviceTable& entry, const Json& identify, const Json& erase,
                       const Json& driveDatabase) {
  Json doc{{"drive", DriveJson(entry)}, {"identify", identify}};
  if (!driveDatabase.is_null()) doc["drive_database"] = driveDatabase;
  if (!erase.empty()) doc["erase"] = erase;
  return Document(doc);
}

QByteArray ScsiDetailsJson(const discovery::TDeviceTable& entry, const Json& scsiIdentity, const Json& erase) {
  Json doc{{"drive", DriveJson(entry)}, {"identify", nullptr}, {"scsi_identity", scsiIdentity}};
  if (!erase.empty()) doc["erase"] = erase;
  return Document(doc);
}

QByteArray SmartJson(const discovery::TDeviceTable& entry, const Json& report) {
  Json document{{"drive", DriveJson(entry)}};
  for (const auto& [key, value] : report.items()) document[key] = value;
  return Document(document);
}

QByteArray SelfTestJson(const discovery::TDeviceTable& entry, const Json& members) { return SmartJson(entry, members); }

QByteArray NvmeDetailsJson(const discovery::TDeviceTable& entry, const Json& nvmeIdentify, const Json& erase) {
  Json doc{{"drive", DriveJson(entry)}, {"nvme_identify", nvmeIdentify}};
  if (!erase.empty()) doc["erase"] = erase;
  return Document(doc);
}

}  // namespace bramlex::cli
