#pragma once
// The S.M.A.R.T. report of the chosen drive, ATA or NVMe: read once, then
// written as the S.M.A.R.T. text and as the console's JSON from the same
// readings, so that the window, the console text and the JSON agree.

#include <QStringList>
#include <optional>

#include "ata/smart_read.h"
#include "common/json_document.h"
#include "discovery/session.h"
#include "drive_report/ata_attribute_values.h"
#include "drive_report/drive_protocol.h"
#include "drive_report/health_verdict.h"
#include "drive_report/scan_finding.h"
#include "nvme/nvme_transport.h"
#include "scsi/scsi_log_pages.h"

namespace bramlex::report {

struct SmartReadings {
  DriveProtocol protocol = DriveProtocol::Ata;
  ata::AtaSmartReadings ata;                             // an ATA drive
  DriveDatabaseFacts ataDatabase;                        // what the drive database says of it
  int64_t diskSectors = 0;                               // its sector count; 0: not known
  std::optional<nvme::NvmeHealthBlock> nvmeHealth;       // an NVMe drive; none: the log was not read
  std::optional<nvme::NvmeSelfTestBlock> nvmeSelfTests;  // none: the drive keeps no self-test log
  std::optional<scsi::ScsiHealth> scsi;                  // a SCSI disk's log pages; none: LOG SENSE refused
  std::optional<int> scsiSelfTestPercent;                // its running self-test, as REQUEST SENSE tells
  std::optional<ScanFinding> recentScan;                 // unreadable sectors a recent surface scan found
};

SmartReadings ReadSmart(discovery::Session& session);

// The chosen ATA drive in the drive database, by its IDENTIFY model and
// firmware, and its sector count (IDENTIFY's, else the device table's).
void LookUpAtaDrive(discovery::Session& session, DriveDatabaseFacts& facts, int64_t& sectors);

// An ATA drive's attributes with their thresholds, read in their formats.
std::vector<AttributeValue> AtaAttributeValues(const SmartReadings& readings);

// The verdict the report shows for these readings, with a recent scan's finding.
HealthVerdict VerdictOf(const SmartReadings& readings);

// The lines after the report's header.
QStringList SmartReportBody(const SmartReadings& readings);
// The members of `smart N --json` after "drive", in the documented order (docs/console.md).
Json SmartReportJson(const SmartReadings& readings);

// Reads the chosen drive and appends a complete report to the S.M.A.R.T. text.
void ShowSmartReport(discovery::Session& session);

}  // namespace bramlex::report
