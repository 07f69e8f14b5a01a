#pragma once
// The parts of the details and S.M.A.R.T. reports, and of the format log,
// that belong to an NVMe drive (bus type 17). The reports write their header
// first and hand the chosen NVMe drive over to these.

#include <QString>
#include <optional>

#include "discovery/session.h"

namespace bramlex::nvme {

// Whether the chosen device is an NVMe drive.
bool IsNvmeDevice(const discovery::Session& session);

// The details after the header: the identity, or the refusal line when the
// drive does not answer Identify Controller.
void WriteNvmeDetails(discovery::Session& session);

// The health table after the header, or the line that S.M.A.R.T. is not
// supported when the log cannot be read.
void WriteNvmeHealth(discovery::Session& session);

// For an NVMe drive that can erase itself (sanitize or Format NVM), the note
// that a zero-fill does not reach the spare area of its flash; nothing for
// any other device or when the drive does not answer.
std::optional<QString> NvmeEraseAdvice(discovery::Session& session);

// Adds that note, when there is one, to the format log.
void LogNvmeEraseAdvice(discovery::Session& session);

}  // namespace bramlex::nvme
