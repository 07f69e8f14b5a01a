#pragma once
// Which ATA commands of the drive's own erase change the drive. Every backend
// sends those only through the handle that holds the claim on the whole disk
// (FSCTL_LOCK_VOLUME on the drive); the questions pass without it.

#include <cstdint>

#include "platform/ata_command48.h"

namespace bramlex::platform {

// SANITIZE or one of the SECURITY commands of the erase (the status question included).
bool IsAtaEraseCommand(uint8_t command);
// A question that changes nothing (SANITIZE STATUS EXT, CHECK POWER MODE): needs no claim.
bool IsAtaEraseQuestion(const AtaCommand48& command);

}  // namespace bramlex::platform
