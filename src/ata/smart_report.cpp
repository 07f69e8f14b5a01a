#include "ata/smart_report.h"

#include <optional>

#include "ata/ata_transport.h"
#include "ata/identify_decoder.h"
#include "ata/report_header.h"
#include "ata/smart_table.h"
#include "discovery/formatters.h"
#include "nvme/nvme_reports.h"
#include "platform/win_structs.h"

namespace bramlex::ata {
namespace {

// Whether the device's S.M.A.R.T. feature set is on, as its IDENTIFY data
// say; nothing when the data cannot be had or do not tell.
std::optional<bool> SmartStateOf(platform::Platform& platform, platform::Handle device, uint8_t slave) {
  AtaDataBlock identify{};
  if (!AtaIdentifyDevice(platform, device, slave, identify)) return std::nullopt;
  const T_IDE_PASSPORT passport = DecodeIdentifyData(identify);
  if (!passport.smartsupport) return std::nullopt;
  return passport.smartenabled;
}

// An ATA disk reads its attributes only with S.M.A.R.T. on. It is switched on
// for the read and off again afterwards only when it was found off, so that
// looking at the table never disables the disk's health monitoring.
bool ReadWithSmartEnabled(platform::Platform& platform, platform::Handle device, uint8_t slave, AtaDataBlock& data) {
  const std::optional<bool> wasEnabled = SmartStateOf(platform, device, slave);
  const bool read = SmartEnableOperations(platform, device, slave) && SmartReadAttributes(platform, device, slave, data);
  if (wasEnabled == false) SmartDisableOperations(platform, device, slave);
  return read;
}

}  // namespace

void ShowSmartReport(discovery::Session& session) {
  Logs& logs = session.logs;
  const discovery::TIdentifyDeviceData& device = session.Selected().IdentifyData;
  const QString subject =
      QStringLiteral("Данные SMART для ") + discovery::DeviceDisplayName(session.DeviceTable, session.SelectedDevice);
  for (const QString& line : ReportHeader(logs, subject)) logs.AddSmartLine(line);
  if (nvme::IsNvmeDevice(session)) {
    nvme::WriteNvmeHealth(session);
    return;
  }

  AtaDataBlock data{};
  const bool read = device.BusType == platform::BusTypeAta
                        ? ReadWithSmartEnabled(session.platform, session.DeviceHandle, device.IsIDESlave, data)
                        : SmartReadAttributes(session.platform, session.DeviceHandle, device.IsIDESlave, data);
  if (!read) {
    logs.AddSmartLine(QStringLiteral("SMART не поддерживается на этом устройстве."));
    return;
  }
  logs.AddSmartLine(SmartTableHeader());
  logs.AddSmartLine(SmartTableRule());
  for (const SmartAttribute& attribute : SmartAttributeTable(data)) logs.AddSmartLine(SmartAttributeRow(attribute));
  logs.AddSmartLine(kReportBlankLine);
}

void GetSmartClick(discovery::Session& session, SmartActionsView& view) {
  view.SetActionsEnabled(false);
  ShowSmartReport(session);
  view.SetActionsEnabled(true);
}

}  // namespace bramlex::ata
