#pragma once
// The part of the format log that belongs to an NVMe drive (bus type 17).

#include <QString>
#include <optional>

#include "discovery/session.h"

namespace bramlex::nvme {

// Whether the chosen device is an NVMe drive.
bool IsNvmeDevice(const discovery::Session& session);

// For an NVMe drive that can erase itself (sanitize or Format NVM), the note
// that a zero-fill does not reach the spare area of its flash; nothing for
// any other device or when the drive does not answer.
std::optional<QString> NvmeEraseAdvice(discovery::Session& session);

}  // namespace bramlex::nvme
