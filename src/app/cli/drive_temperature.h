#pragma once
// The temperature of a drive: what it reports of itself (S.M.A.R.T.
// attribute 194 or 190 of an ATA disk, the composite temperature of an NVMe
// drive's health log), else what the system's temperature sensor for the
// drive reads (the kernel's hwmon sensor on Linux). Asked through the
// session's open handle, a few times a minute at most.

#include <optional>

#include "discovery/session.h"

namespace bramlex::cli {

// °C; none when neither the drive nor a sensor says.
std::optional<int> DriveTemperature(discovery::Session& session);

}  // namespace bramlex::cli
