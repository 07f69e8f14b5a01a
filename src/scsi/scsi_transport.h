#pragma once
// The SCSI questions the program asks the chosen drive through the SCSI
// pass-through request (platform/scsi_request.h sends one command).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/platform.h"
#include "platform/scsi_commands.h"
#include "platform/scsi_request.h"

namespace bramlex::scsi {

using platform::ParseSense;
using platform::ScsiAnswer;
using platform::ScsiSense;
using platform::SendScsi;

// LOG SENSE the way the field's tools ask: four bytes for the length, then
// the whole page. None when the drive does not give the page.
std::optional<std::vector<uint8_t>> ReadLogPage(platform::Platform& platform, platform::Handle device, uint8_t page);

// REQUEST SENSE: what the drive is doing now (progress of a sanitize, a format, a self-test).
std::optional<ScsiSense> RequestSense(platform::Platform& platform, platform::Handle device);

}  // namespace bramlex::scsi
