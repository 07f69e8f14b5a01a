#include "app/chooser_list.h"

#include "common/bus_names.h"
#include "common/formatters.h"
#include "discovery/chooser.h"
#include "platform/scsi_commands.h"
#include "platform/text_trim.h"

namespace bramlex::app {

QStringList DriveListCaptions() {
  return {QStringLiteral("Шина"),           QStringLiteral("Модель"), QStringLiteral("Прошивка"),
          QStringLiteral("Серийный номер"), QStringLiteral("LBA"),    QStringLiteral("Объем")};
}

QStringList DriveListRow(const discovery::TDeviceTable& entry) {
  const discovery::TIdentifyDeviceData& id = entry.IdentifyData;
  QString model = platform::TrimLowCodes(id.Model);
  if (!entry.AssociatedPartitions.isEmpty()) {
    model += QStringLiteral(" (") + entry.AssociatedPartitions + QLatin1Char(')');
  }
  QString capacity = FormatSize(id.LBA * id.SectorSize);
  // A storage array's sectors (520 or 528 bytes) are named: the disk is not what a host formats.
  if (platform::NeedsScsiBlockIo(static_cast<uint32_t>(id.SectorSize))) {
    capacity += QStringLiteral(" (сектор %1 байт)").arg(id.SectorSize);
  }
  return {BusTypeToStr(id.BusType), model, id.FW, id.SN, QString::number(id.LBA), capacity};
}

QString DriveListToolTip(const discovery::TDeviceTable& entry) {
  QStringList lines;
  for (const QString& name : {entry.Location.systemPath, entry.Location.stableName}) {
    if (!name.isEmpty()) lines << name;
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace bramlex::app
