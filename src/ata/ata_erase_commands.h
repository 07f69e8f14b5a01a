#pragma once
// The ATA erase commands, each one ATA pass-through request: SANITIZE (STATUS
// EXT and the three erase kinds) and the SECURITY commands the erase needs
// (SET PASSWORD, ERASE PREPARE, ERASE UNIT, DISABLE PASSWORD), and CHECK
// POWER MODE as the harmless question that shows whether the way to the
// disk carries such commands at all.

#include <QByteArray>
#include <cstdint>

#include "platform/ata_command48.h"
#include "platform/platform.h"

namespace bramlex::ata {

struct AtaCommandOutcome {
  bool sent = false;                 // the request went through the driver
  uint32_t error = 0;                // the platform's error when it did not
  platform::AtaCommand48 registers;  // what the disk left (status in `command`, error in `features`)

  bool Completed() const;  // sent, and the status is ready without error or fault
  bool Aborted() const;    // sent, and the disk refused it (ERR with ABORT)
};

// One command; `data` is the 512-byte block a data-out command carries (empty: none).
AtaCommandOutcome SendAtaCommand(platform::Platform& platform, platform::Handle device,
                                 const platform::AtaCommand48& command, bool lba48, const QByteArray& data,
                                 uint32_t timeoutSeconds);

enum class AtaSanitizeKind { Crypto, Block, Overwrite };

platform::AtaCommand48 SanitizeStatusCommand(uint8_t slave);
platform::AtaCommand48 SanitizeStartCommand(AtaSanitizeKind kind, uint8_t slave);
platform::AtaCommand48 SecurityCommand(uint8_t command, uint8_t slave);
platform::AtaCommand48 CheckPowerModeCommand(uint8_t slave);

// The 512-byte block of SET PASSWORD, ERASE UNIT and DISABLE PASSWORD with the
// user password (up to 32 bytes, the rest zero); `enhanced` marks ERASE UNIT's enhanced mode.
QByteArray SecurityPasswordBlock(const QByteArray& password, bool enhanced = false);

// The commands a timeout is given for: a status question, and how long the
// disk may take beyond its own estimate.
inline constexpr uint32_t kAtaQuestionTimeoutSeconds = 30;

}  // namespace bramlex::ata
