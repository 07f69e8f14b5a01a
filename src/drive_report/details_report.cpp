#include "drive_report/details_report.h"

#include "ata/identify_read.h"
#include "ata/system_drive_database.h"
#include "common/settings.h"
#include "discovery/device_display_name.h"
#include "drive_report/ata_attribute_values.h"
#include "drive_report/drive_protocol.h"
#include "drive_report/identify_fields.h"
#include "drive_report/nvme_identify_fields.h"
#include "drive_report/report_text.h"
#include "drive_report/scsi_identity_fields.h"
#include "nvme/nvme_identify_decoder.h"
#include "nvme/nvme_transport.h"
#include "platform/win_structs.h"
#include "scsi/scsi_identity.h"

namespace bramlex::report {
namespace {

// The identity, or the refusal line when the drive does not answer Identify Controller.
void WriteNvmeDetails(discovery::Session& session) {
  Logs& logs = session.logs;
  nvme::NvmeIdentifyBlock controller{};
  if (!nvme::NvmeIdentifyController(session.platform, session.DeviceHandle, controller)) {
    logs.AddDetailsLine(QStringLiteral("Сведения для этого устройства недоступны."));
    return;
  }
  nvme::NvmeIdentifyBlock ns{};
  std::optional<nvme::NvmeNamespace> decodedNamespace;
  if (nvme::NvmeIdentifyNamespace(session.platform, session.DeviceHandle, ns)) {
    decodedNamespace = nvme::DecodeNvmeNamespace(ns);
  }
  for (const QString& line : NvmeDetailsLines(nvme::DecodeNvmeController(controller), decodedNamespace)) {
    logs.AddDetailsLine(line);
  }
}

void WriteAtaDetails(discovery::Session& session) {
  Logs& logs = session.logs;
  ata::AtaDataBlock identify{};
  if (!ata::ReadIdentifyData(session, identify)) {
    if (session.Selected().IdentifyData.BusType != platform::BusTypeAta) {
      logs.AddDetailsLine(QStringLiteral("Сведения для этого устройства недоступны."));
    } else {
      logs.AddDetailsLine(QStringLiteral("Сведения недоступны: Внутренняя ошибка."));
      logs.AddDetailsLine(QStringLiteral("Напишите о проблеме на ") + SupportForumAddress());
    }
    return;
  }
  const ata::T_IDE_PASSPORT passport = ata::DecodeIdentifyData(identify);
  QStringList lines = DeviceDetailsLines(passport);
  // The family after the identity's model, firmware and serial number.
  lines.insert(3, FamilyLine(LookUpDrive(ata::LoadSystemDriveDatabase(), passport.name, passport.fw)));
  for (const QString& line : lines) logs.AddDetailsLine(line);
}

// The Part's lines for a drive that answers no IDENTIFY, then what it says of itself through SCSI.
void WriteScsiDetails(discovery::Session& session) {
  WriteAtaDetails(session);
  const auto identity = scsi::ReadScsiIdentity(session.platform, session.DeviceHandle);
  if (!identity) return;
  session.logs.AddDetailsLine(kReportBlankLine);
  for (const QString& line : ScsiDetailsLines(*identity)) session.logs.AddDetailsLine(line);
}

}  // namespace

DetailsReadings ReadDetails(discovery::Session& session) {
  DetailsReadings readings;
  if (ProtocolOf(session) == DriveProtocol::Nvme) {
    nvme::NvmeIdentifyBlock block{};
    if (nvme::NvmeIdentifyController(session.platform, session.DeviceHandle, block)) {
      readings.controller = nvme::DecodeNvmeController(block);
      if (nvme::NvmeIdentifyNamespace(session.platform, session.DeviceHandle, block)) {
        readings.ns = nvme::DecodeNvmeNamespace(block);
      }
    }
    return readings;
  }
  ata::AtaDataBlock identify{};
  if (ata::ReadIdentifyData(session, identify)) {
    readings.passport = ata::DecodeIdentifyData(identify);
    readings.driveDatabase =
        LookUpDrive(ata::LoadSystemDriveDatabase(), readings.passport->name, readings.passport->fw);
  }
  return readings;
}

void ShowDeviceDetails(discovery::Session& session) {
  const QString subject = QStringLiteral("Сведения о устройстве для ") +
                          discovery::DeviceDisplayName(session.DeviceTable, session.SelectedDevice);
  for (const QString& line : ReportHeader(session.logs, subject)) session.logs.AddDetailsLine(line);
  switch (ProtocolOf(session)) {
    case DriveProtocol::Nvme: WriteNvmeDetails(session); break;
    case DriveProtocol::Scsi: WriteScsiDetails(session); break;
    case DriveProtocol::Ata: WriteAtaDetails(session); break;
  }
}

}  // namespace bramlex::report
