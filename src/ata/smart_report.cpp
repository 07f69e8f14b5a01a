#include "ata/smart_report.h"

#include "ata/ata_transport.h"
#include "ata/report_header.h"
#include "ata/smart_table.h"
#include "discovery/formatters.h"
#include "nvme/nvme_reports.h"
#include "platform/win_structs.h"

namespace bramlex::ata {
namespace {

// An ATA disk reads its attributes only with S.M.A.R.T. on, and its IDENTIFY
// data do not always tell the truth about that state. A read that succeeds
// shows it on: nothing is switched. Only a failed read is followed by
// switching it on, reading again and switching it off afterwards, so that
// looking at the table leaves the disk as it was found.
bool ReadLeavingSmartAsFound(platform::Platform& platform, platform::Handle device, uint8_t slave, AtaDataBlock& data) {
  if (SmartReadAttributes(platform, device, slave, data)) return true;
  if (!SmartEnableOperations(platform, device, slave)) return false;
  const bool read = SmartReadAttributes(platform, device, slave, data);
  SmartDisableOperations(platform, device, slave);
  return read;
}

}  // namespace

bool ReadSmartData(discovery::Session& session, AtaDataBlock& data) {
  const discovery::TIdentifyDeviceData& device = session.Selected().IdentifyData;
  return device.BusType == platform::BusTypeAta
             ? ReadLeavingSmartAsFound(session.platform, session.DeviceHandle, device.IsIDESlave, data)
             : SmartReadAttributes(session.platform, session.DeviceHandle, device.IsIDESlave, data);
}

void ShowSmartReport(discovery::Session& session) {
  Logs& logs = session.logs;
  const QString subject =
      QStringLiteral("Данные SMART для ") + discovery::DeviceDisplayName(session.DeviceTable, session.SelectedDevice);
  for (const QString& line : ReportHeader(logs, subject)) logs.AddSmartLine(line);
  if (nvme::IsNvmeDevice(session)) {
    nvme::WriteNvmeHealth(session);
    return;
  }

  AtaDataBlock data{};
  if (!ReadSmartData(session, data)) {
    logs.AddSmartLine(QStringLiteral("SMART не поддерживается на этом устройстве."));
    return;
  }
  logs.AddSmartLine(SmartTableHeader());
  logs.AddSmartLine(SmartTableRule());
  for (const SmartAttribute& attribute : SmartAttributeTable(data)) logs.AddSmartLine(SmartAttributeRow(attribute));
  logs.AddSmartLine(kReportBlankLine);
}

}  // namespace bramlex::ata
