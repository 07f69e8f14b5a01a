#pragma once
// What the format confirmation tells below the disk and the mode, so that the
// answer is given knowing it: the disk's serial number and stable name,
// whether the written range will be read back, and what was found before
// asking (sectors hidden from the wipe, an NVMe drive that can erase itself).

#include <QString>
#include <cstdint>
#include <optional>

#include "discovery/session.h"
#include "format/drive_findings.h"

namespace bramlex::format {

// Lines to follow the confirmation's content, each starting with a line
// break (CR LF). `hiddenSectors` as `findings` gave them before, its erase
// advice asked now; `verify`: «Проверить после очистки» is ticked.
QString ConfirmationFindings(discovery::Session& session, DriveFindings& findings, std::optional<int64_t> hiddenSectors,
                             bool verify);

}  // namespace bramlex::format
