#pragma once
// The temperature a drive reports of itself: S.M.A.R.T. attribute 194 (or
// 190) of an ATA disk, the composite temperature of an NVMe drive's health
// log. Asked through the session's open handle, a few times a minute at most.

#include <optional>

#include "discovery/session.h"

namespace bramlex::cli {

// °C; none when the drive does not say.
std::optional<int> DriveTemperature(discovery::Session& session);

}  // namespace bramlex::cli
