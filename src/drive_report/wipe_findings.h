#pragma once
// The format run's drive findings from the drive's own command set: the
// sectors an ATA disk hides above its current maximum and the NVMe drive's
// note that it can erase itself.

#include "format/drive_findings.h"

namespace bramlex::report {

class WipeFindings final : public format::DriveFindings {
 public:
  std::optional<int64_t> HiddenSectors(discovery::Session& session) override;
  std::optional<QString> EraseAdvice(discovery::Session& session) override;
};

}  // namespace bramlex::report
