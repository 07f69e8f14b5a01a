#pragma once
// What a run sent that changes the drive, counted from the simulated
// machine's requests: for the tests that check that nothing, or one erase,
// was sent.

#include <span>

#include "platform/ata_command48.h"
#include "platform/ata_commands.h"
#include "platform/erase_structs.h"
#include "platform/scsi_commands.h"
#include "platform/scsi_structs.h"
#include "platform/sim/sim_machine.h"
#include "platform/win_structs.h"

namespace bramlex::erase::testing {

struct ErasingRequests {
  // NVMe Format NVM and Sanitize, ATA SANITIZE (not its status), and the SCSI
  // commands that change the medium (SANITIZE, FORMAT UNIT, MODE SELECT).
  int erases = 0;
  int passwords = 0;  // the ATA SECURITY commands, SET PASSWORD to DISABLE PASSWORD
  int All() const { return erases + passwords; }
};

inline ErasingRequests CountErasingRequests(const platform::sim::SimMachine& machine) {
  ErasingRequests count;
  for (const auto& r : machine.requests) {
    if (r.code == platform::IOCTL_STORAGE_REINITIALIZE_MEDIA || r.code == platform::IOCTL_STORAGE_PROTOCOL_COMMAND) {
      ++count.erases;
    } else if (r.code == platform::IOCTL_ATA_PASS_THROUGH) {
      const auto head = platform::ReadLayout<platform::ATA_PASS_THROUGH_EX>(r.input);
      const auto c = platform::FromTaskFiles(head.PreviousTaskFile, head.CurrentTaskFile);
      if (c.command == platform::kAtaCommandSanitize && c.features != platform::kSanitizeStatusExt) ++count.erases;
      if (c.command >= platform::kAtaCommandSecuritySetPassword &&
          c.command <= platform::kAtaCommandSecurityDisablePassword) {
        ++count.passwords;
      }
    } else if (r.code == platform::IOCTL_SCSI_PASS_THROUGH_DIRECT) {
      const auto sptd = platform::ReadLayout<platform::SCSI_PASS_THROUGH_DIRECT>(r.input);
      const auto allowed = platform::AllowedScsiCdb(std::span<const uint8_t>(sptd.Cdb, sptd.CdbLength));
      if (allowed && allowed->changesMedium) ++count.erases;
    }
  }
  return count;
}

}  // namespace bramlex::erase::testing
