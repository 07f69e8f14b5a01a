#pragma once
// The console's answers for scripts (--json): the device list with the
// system's device paths, the decoded IDENTIFY data and the S.M.A.R.T.
// attribute table with raw values, as JSON documents that tools read without
// parsing the Russian reports.

#include <QByteArray>

#include "common/json_document.h"
#include "discovery/session.h"

namespace bramlex::cli {

QByteArray DriveListJson(const discovery::Session& session);
// `identify`: the decoded IDENTIFY data (see drive_report/identify_fields.h), null when the device did not answer.
// `driveDatabase`, when not null, goes in as "drive_database": the drive's family in smartmontools' database.
// `erase`, when not empty, goes in as "erase": the drive's own erase (see erase_details.h).
QByteArray DetailsJson(const discovery::TDeviceTable& entry, const Json& identify, const Json& erase = {},
                       const Json& driveDatabase = nullptr);
// "drive" and the S.M.A.R.T. report's members (see drive_report/smart_report.h).
QByteArray SmartJson(const discovery::TDeviceTable& entry, const Json& report);
// "drive" and the self-test command's members (see self_test_command.h).
QByteArray SelfTestJson(const discovery::TDeviceTable& entry, const Json& members);

// An NVMe drive: what Identify Controller and Identify Namespace say
// ("nvme_identify", see drive_report/nvme_identify_fields.h).
QByteArray NvmeDetailsJson(const discovery::TDeviceTable& entry, const Json& nvmeIdentify, const Json& erase = {});

// A SCSI or SAS disk: "identify" null (it answers no IDENTIFY) and what it
// says through SCSI ("scsi_identity", see drive_report/scsi_identity_fields.h;
// null when it did not answer INQUIRY).
QByteArray ScsiDetailsJson(const discovery::TDeviceTable& entry, const Json& scsiIdentity, const Json& erase = {});

}  // namespace bramlex::cli
