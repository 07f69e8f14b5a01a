#pragma once
// What an ATA disk says about its own erase: the SANITIZE feature set (word
// 59), the SECURITY feature set (words 82, 128) with the disk's time estimates
// (words 89, 90), its medium (word 217), and the answer of SANITIZE STATUS EXT.

#include <cstdint>
#include <optional>

#include "ata/ata_transport.h"
#include "platform/ata_command48.h"

namespace bramlex::ata {

enum class AtaMedium { Unknown, Rotating, SolidState };

struct AtaEraseCapabilities {
  bool sanitizeSupported = false;
  bool sanitizeCrypto = false;
  bool sanitizeOverwrite = false;
  bool sanitizeBlock = false;
  bool securitySupported = false;
  bool securityEnabled = false;  // a user password is set
  bool securityLocked = false;
  bool securityFrozen = false;
  bool securityCountExpired = false;
  bool enhancedEraseSupported = false;
  // The disk's estimates in minutes; none where it gives none. `...Over` when
  // it says only "more than" this many (the short form's 255).
  std::optional<uint32_t> normalEraseMinutes, enhancedEraseMinutes;
  bool normalEraseOver = false, enhancedEraseOver = false;
  AtaMedium medium = AtaMedium::Unknown;
  std::optional<uint16_t> rotationRate;  // revolutions per minute, when reported
};

AtaEraseCapabilities DecodeAtaEraseCapabilities(const AtaDataBlock& identify);

struct AtaSanitizeStatus {
  bool completedWithoutError = false;  // the latest sanitize
  bool inProgress = false;
  bool frozen = false;  // SANITIZE FREEZE LOCK
  bool antifreeze = false;
  bool failed = false;    // the latest sanitize failed: the command is aborted with reason 1
  uint32_t progress = 0;  // of 65536

  double Percent() const { return progress * 100.0 / 65536.0; }
};

// The status from the registers SANITIZE STATUS EXT left.
AtaSanitizeStatus DecodeSanitizeStatus(const platform::AtaCommand48& returned);

}  // namespace bramlex::ata
