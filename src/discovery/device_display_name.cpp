#include "discovery/device_display_name.h"

#include "common/formatters.h"
#include "platform/text_trim.h"

namespace bramlex::discovery {

QString DeviceDisplayName(const DeviceTableArray& table, int64_t index) {
  const TDeviceTable& entry = table[index];
  const TIdentifyDeviceData& id = entry.IdentifyData;
  return QStringLiteral("[") + QString::number(entry.DeviceNumber) + QStringLiteral("]  ") +
         platform::TrimLowCodes(id.Model) + QStringLiteral("    ") + platform::TrimLowCodes(id.FW) +
         QStringLiteral("    [") + FormatSize(SaturatingProduct(id.LBA, id.SectorSize)) + QStringLiteral("]    (") +
         QString::number(id.LBA) + QStringLiteral(" ") + QString::number(id.SectorSize) +
         QStringLiteral("-байт секторы)");
}

}  // namespace bramlex::discovery
