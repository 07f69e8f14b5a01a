#pragma once
// The S.M.A.R.T. tab of a SCSI or SAS disk: what its log pages say, one field
// list for the text lines and the console's "scsi_health" JSON, and the
// verdict with its reasons.

#include <optional>
#include <vector>

#include "common/report_fields.h"
#include "drive_report/health_verdict.h"
#include "drive_report/self_test_report.h"
#include "scsi/scsi_log_pages.h"

namespace bramlex::report {

std::vector<ReportField> ScsiHealthFields(const scsi::ScsiHealth& health);

// The drive's own failure prediction (informational exceptions), uncorrected
// errors, the temperature against the drive's reference, start-stop and load
// cycles against their specified maximum, the solid-state media used up and
// what the background scan found.
HealthVerdict ScsiHealthVerdict(const std::optional<scsi::ScsiHealth>& health);

std::vector<SelfTestEntry> ScsiSelfTestEntries(const std::vector<scsi::ScsiSelfTestResult>& results);

}  // namespace bramlex::report
