#include "drive_report/smart_report.h"

#include <algorithm>

#include "ata/identify_decoder.h"
#include "ata/identify_read.h"
#include "ata/self_test.h"
#include "ata/system_drive_database.h"
#include "discovery/device_display_name.h"
#include "drive_report/ata_smart_text.h"
#include "drive_report/decoded_values.h"
#include "drive_report/health_verdict.h"
#include "drive_report/nvme_health_fields.h"
#include "drive_report/report_text.h"
#include "drive_report/scsi_health_fields.h"
#include "drive_report/self_test_report.h"
#include "format/report_file.h"
#include "format/run_report.h"
#include "nvme/nvme_self_test.h"
#include "scsi/scsi_self_test.h"

namespace bramlex::report {
namespace {

const QString kNotSupported = QStringLiteral("SMART не поддерживается на этом устройстве.");

std::vector<ata::SmartAttribute> Attributes(const ata::AtaSmartReadings& readings) {
  std::vector<ata::SmartAttribute> table = ata::SmartAttributeTable(*readings.data);
  if (readings.thresholds) ata::ApplyThresholds(table, *readings.thresholds);
  return table;
}

// The drive's database entry asks for the firmware fix `name` (its -F option).
bool HasFirmwareFix(const SmartReadings& readings, const char* name) {
  const auto& match = readings.ataDatabase.match;
  return match &&
         std::find(match->firmwareFixes.begin(), match->firmwareFixes.end(), name) != match->firmwareFixes.end();
}

std::vector<AttributeValue> Values(const SmartReadings& readings) {
  if (!readings.ata.data) return {};
  return AttributeValues(Attributes(readings.ata), readings.ataDatabase, readings.diskSectors);
}

// What the report adds after the table: the verdict and its reasons, the
// decoded values, the self-test running now and the self-test log.
struct HealthPart {
  HealthVerdict health;
  std::optional<std::vector<ReportField>> decoded;  // none: nothing to decode
  Json undetermined = Json::array();                // the decoded values not believed
  std::optional<int> runningPercentDone;            // a self-test is running
  std::optional<std::vector<SelfTestEntry>> selfTests;
  bool smartRead = false;  // the drive gave its S.M.A.R.T. data
};

// Each part closed by a blank line.
QStringList HealthLines(const HealthPart& part) {
  QStringList lines = VerdictLines(part.health);
  lines << kReportBlankLine;
  if (!part.smartRead) return lines;
  if (part.decoded) lines << DecodedLines(*part.decoded) << kReportBlankLine;
  if (part.runningPercentDone) {
    lines << QStringLiteral("Самопроверка выполняется: готово %1%.").arg(*part.runningPercentDone);
  }
  lines << SelfTestLogLines(part.selfTests) << kReportBlankLine;
  return lines;
}

void AddHealthJson(Json& json, const HealthPart& part) {
  json["health"] = VerdictJson(part.health);
  json["decoded"] = part.decoded ? FieldsJson(*part.decoded) : Json(nullptr);
  if (part.decoded) json["decoded"]["undetermined"] = part.undetermined;
  json["self_test_running"] =
      part.runningPercentDone ? Json{{"percent_done", *part.runningPercentDone}} : Json(nullptr);
  json["self_tests"] = SelfTestLogJson(part.selfTests);
}

std::optional<std::vector<ReportField>> NvmeDecoded(const std::optional<nvme::NvmeHealthBlock>& log) {
  if (!log) return std::nullopt;
  return NvmeDecodedFields(*log);
}

HealthVerdict AtaVerdict(const SmartReadings& readings) {
  return AtaHealth(readings.ata, Values(readings), readings.ataDatabase);
}

HealthPart AtaPart(const SmartReadings& r) {
  const ata::AtaSmartReadings& readings = r.ata;
  HealthPart part{VerdictOf(r), std::nullopt, Json::array(), std::nullopt, std::nullopt, readings.data.has_value()};
  if (readings.data) {
    const std::vector<AttributeValue> values = Values(r);
    part.decoded = AtaDecodedFields(values);
    part.undetermined = AtaUndeterminedJson(values);
    const ata::SelfTestExecution execution = ata::SelfTestExecutionOf(*readings.data);
    // "-F samsung3": a firmware that reports a finished test as one in progress with 0 % left.
    const bool finishedShownRunning =
        HasFirmwareFix(r, "samsung3") && execution.Running() && execution.remainingPercent == 0;
    if (execution.Running() && !finishedShownRunning) part.runningPercentDone = 100 - execution.remainingPercent;
  }
  if (readings.selfTestLog) {
    part.selfTests = AtaSelfTestEntries(
        HasFirmwareFix(r, "samsung") ? ata::SamsungSelfTestLogFixed(*readings.selfTestLog) : *readings.selfTestLog);
  }
  return part;
}

HealthPart NvmePart(const SmartReadings& readings) {
  HealthPart part{VerdictOf(readings), NvmeDecoded(readings.nvmeHealth), Json::array(), std::nullopt,
                  std::nullopt,        readings.nvmeHealth.has_value()};
  if (readings.nvmeSelfTests) {
    const nvme::NvmeSelfTestLog log = nvme::DecodeNvmeSelfTestLog(*readings.nvmeSelfTests);
    if (log.runningCode != 0) part.runningPercentDone = log.completionPercent;
    part.selfTests = NvmeSelfTestEntries(*readings.nvmeSelfTests);
  }
  return part;
}

HealthPart ScsiPart(const SmartReadings& readings) {
  HealthPart part{VerdictOf(readings), std::nullopt, Json::array(),
                  std::nullopt,        std::nullopt, readings.scsi.has_value()};
  if (!readings.scsi) return part;
  part.decoded = ScsiHealthFields(*readings.scsi);
  if (readings.scsi->selfTests) {
    const auto& results = *readings.scsi->selfTests;
    if (!results.empty() && results.front().result == 0x0F)
      part.runningPercentDone = readings.scsiSelfTestPercent.value_or(0);
    part.selfTests = ScsiSelfTestEntries(results);
  }
  return part;
}

QStringList ScsiBody(const SmartReadings& readings) {
  QStringList lines;
  if (!readings.scsi) lines << kNotSupported;
  return lines + HealthLines(ScsiPart(readings));
}

Json ScsiJson(const SmartReadings& readings) {
  Json json{{"scsi_health", readings.scsi ? FieldsJson(ScsiHealthFields(*readings.scsi)) : Json(nullptr)}};
  AddHealthJson(json, ScsiPart(readings));
  return json;
}

QStringList AtaBody(const SmartReadings& r) {
  const ata::AtaSmartReadings& readings = r.ata;
  QStringList lines;
  if (readings.data) {
    lines << SmartTableHeader() << SmartTableRule();
    for (const ata::SmartAttribute& attribute : Attributes(readings)) lines << SmartAttributeRow(attribute);
    lines << kReportBlankLine << DriveDatabaseLines(r.ataDatabase) << kReportBlankLine;
  } else {
    lines << kNotSupported;
  }
  return lines + HealthLines(AtaPart(r));
}

QStringList NvmeBody(const SmartReadings& readings) {
  QStringList lines;
  if (readings.nvmeHealth) {
    lines << NvmeHealthLines(*readings.nvmeHealth) << kReportBlankLine;
  } else {
    lines << kNotSupported;
  }
  return lines + HealthLines(NvmePart(readings));
}

Json AtaJson(const SmartReadings& readings) {
  Json table = nullptr;
  if (readings.ata.data) {
    table = Json::array();
    for (const AttributeValue& value : Values(readings)) {
      Json attribute = SmartAttributeJson(value.attribute);
      AddValueJson(attribute, value);
      table.push_back(attribute);
    }
  }
  Json json{{"attributes", table}, {"drive_database", DriveDatabaseJson(readings.ataDatabase)}};
  AddHealthJson(json, AtaPart(readings));
  return json;
}

Json NvmeJson(const SmartReadings& readings) {
  const auto& log = readings.nvmeHealth;
  Json json{{"nvme_health", log ? NvmeHealthJson(*log) : Json(nullptr)}};
  AddHealthJson(json, NvmePart(readings));
  return json;
}

}  // namespace

SmartReadings ReadSmart(discovery::Session& session) {
  SmartReadings readings;
  readings.protocol = ProtocolOf(session);
  if (readings.protocol == DriveProtocol::Nvme) {
    nvme::NvmeHealthBlock log{};
    if (nvme::NvmeReadHealthLog(session.platform, session.DeviceHandle, log)) {
      readings.nvmeHealth = log;
      nvme::NvmeSelfTestBlock selfTests{};
      if (nvme::NvmeReadSelfTestLog(session.platform, session.DeviceHandle, selfTests))
        readings.nvmeSelfTests = selfTests;
    }
  } else if (readings.protocol == DriveProtocol::Scsi) {
    readings.scsi = scsi::ReadScsiHealth(session.platform, session.DeviceHandle);
    if (readings.scsi && readings.scsi->selfTests && !readings.scsi->selfTests->empty() &&
        readings.scsi->selfTests->front().result == 0x0F) {
      readings.scsiSelfTestPercent = scsi::ReadScsiSelfTestState(session.platform, session.DeviceHandle).percentDone;
    }
  } else {
    LookUpAtaDrive(session, readings.ataDatabase, readings.diskSectors);
    readings.ata = ata::ReadSmartReadings(session);
  }
  readings.recentScan = RecentScanFinding(format::ReportsFolder(), format::ReportedDeviceOf(session.Selected()),
                                          QDateTime::currentDateTime());
  return readings;
}

void LookUpAtaDrive(discovery::Session& session, DriveDatabaseFacts& facts, int64_t& sectors) {
  sectors = session.Selected().IdentifyData.LBA;
  ata::AtaDataBlock identify{};
  if (!ata::ReadIdentifyData(session, identify)) {
    facts = LookUpDrive(ata::LoadSystemDriveDatabase(), QString(), QString());
    facts.match.reset();
    facts.identified = false;
    return;
  }
  const ata::T_IDE_PASSPORT passport = ata::DecodeIdentifyData(identify);
  if (passport.lbasectors > 0) sectors = passport.lbasectors;
  facts = LookUpDrive(ata::LoadSystemDriveDatabase(), passport.name, passport.fw);
}

std::vector<AttributeValue> AtaAttributeValues(const SmartReadings& readings) { return Values(readings); }

namespace {

HealthVerdict DriveVerdict(const SmartReadings& readings) {
  switch (readings.protocol) {
    case DriveProtocol::Nvme: return NvmeHealth(readings.nvmeHealth);
    case DriveProtocol::Scsi: return ScsiHealthVerdict(readings.scsi);
    case DriveProtocol::Ata: break;
  }
  return AtaVerdict(readings);
}

}  // namespace

HealthVerdict VerdictOf(const SmartReadings& readings) {
  HealthVerdict health = DriveVerdict(readings);
  if (readings.recentScan) {
    // Sectors that could not be read count as the drive's own count of them does; they are known even where
    // the drive tells nothing.
    if (health.verdict == Verdict::Good || health.verdict == Verdict::Unknown) health.verdict = Verdict::Worn;
    health.reasons << ScanFindingReason(*readings.recentScan);
  }
  return health;
}

QStringList SmartReportBody(const SmartReadings& readings) {
  switch (readings.protocol) {
    case DriveProtocol::Nvme: return NvmeBody(readings);
    case DriveProtocol::Scsi: return ScsiBody(readings);
    case DriveProtocol::Ata: break;
  }
  return AtaBody(readings);
}

Json SmartReportJson(const SmartReadings& readings) {
  switch (readings.protocol) {
    case DriveProtocol::Nvme: return NvmeJson(readings);
    case DriveProtocol::Scsi: return ScsiJson(readings);
    case DriveProtocol::Ata: break;
  }
  return AtaJson(readings);
}

void ShowSmartReport(discovery::Session& session) {
  Logs& logs = session.logs;
  const QString subject =
      QStringLiteral("Данные SMART для ") + discovery::DeviceDisplayName(session.DeviceTable, session.SelectedDevice);
  for (const QString& line : ReportHeader(logs, subject)) logs.AddSmartLine(line);
  for (const QString& line : SmartReportBody(ReadSmart(session))) logs.AddSmartLine(line);
}

}  // namespace bramlex::report
