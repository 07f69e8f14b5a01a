#include "platform/erase_claim.h"

#include "platform/ata_commands.h"
#include "platform/erase_structs.h"

namespace bramlex::platform {

bool IsAtaEraseCommand(uint8_t command) {
  return command == kAtaCommandSanitize || command == kAtaCommandSecuritySetPassword ||
         command == kAtaCommandSecurityErasePrepare || command == kAtaCommandSecurityEraseUnit ||
         command == kAtaCommandSecurityDisablePassword;
}

bool IsAtaEraseQuestion(const AtaCommand48& c) {
  return c.command == kAtaCommandCheckPowerMode ||
         (c.command == kAtaCommandSanitize && c.features == kSanitizeStatusExt);
}

}  // namespace bramlex::platform
