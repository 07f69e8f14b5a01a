#include "drive_report/details_report.h"

#include "ata/device_details_report.h"
#include "common/settings.h"
#include "discovery/device_display_name.h"
#include "drive_report/drive_protocol.h"
#include "drive_report/report_text.h"
#include "nvme/nvme_details_lines.h"
#include "nvme/nvme_identify_decoder.h"
#include "nvme/nvme_transport.h"
#include "platform/win_structs.h"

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
  for (const QString& line : nvme::NvmeDetailsLines(nvme::DecodeNvmeController(controller), decodedNamespace)) {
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
  for (const QString& line : ata::DeviceDetailsLines(ata::DecodeIdentifyData(identify))) logs.AddDetailsLine(line);
}

}  // namespace

void ShowDeviceDetails(discovery::Session& session) {
  const QString subject = QStringLiteral("Сведения о устройстве для ") +
                          discovery::DeviceDisplayName(session.DeviceTable, session.SelectedDevice);
  for (const QString& line : ReportHeader(session.logs, subject)) session.logs.AddDetailsLine(line);
  if (ProtocolOf(session) == DriveProtocol::Nvme) {
    WriteNvmeDetails(session);
  } else {
    WriteAtaDetails(session);
  }
}

}  // namespace bramlex::report
