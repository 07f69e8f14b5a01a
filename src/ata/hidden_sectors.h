#pragma once
// Sectors that an ATA disk hides above its current maximum address (a host
// protected area): the system does not see them, so no wipe through it reaches them.

#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace bramlex::ata {

// How many sectors lie between the disk's current maximum (IDENTIFY DEVICE)
// and its native maximum (READ NATIVE MAX ADDRESS). 0 when there are none or
// the disk has no host protected area feature; none when it cannot be told (the
// disk takes no ATA commands, or one with the feature refuses the question).
std::optional<int64_t> HiddenSectorCount(platform::Platform& platform, platform::Handle device, uint8_t slave);

}  // namespace bramlex::ata
