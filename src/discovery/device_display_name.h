#pragma once
// The one-line name of a device-table entry that windows, reports and logs show.

#include <QString>
#include <cstdint>

#include "discovery/device_table.h"

namespace bramlex::discovery {

// "[N]  model    firmware    [size]    (sectors sector-size-байт секторы)" of
// the entry at `index` (1 to 16; any other index throws std::out_of_range).
QString DeviceDisplayName(const DeviceTableArray& table, int64_t index);

}  // namespace bramlex::discovery
