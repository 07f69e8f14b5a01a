#include "drive_report/wipe_findings.h"

#include "ata/hidden_sectors.h"
#include "nvme/nvme_reports.h"

namespace bramlex::report {

std::optional<int64_t> WipeFindings::HiddenSectors(discovery::Session& session) {
  return ata::HiddenSectorCount(session.platform, session.DeviceHandle, session.Selected().IdentifyData.IsIDESlave);
}

std::optional<QString> WipeFindings::EraseAdvice(discovery::Session& session) { return nvme::NvmeEraseAdvice(session); }

}  // namespace bramlex::report
