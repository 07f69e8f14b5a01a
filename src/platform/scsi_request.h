#pragma once
// One SCSI command to a drive through the SCSI pass-through request
// (IOCTL_SCSI_PASS_THROUGH_DIRECT): the command block, its data, and what the
// drive answered (status and sense data, decoded), with the sense told in words.

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/platform.h"
#include "platform/scsi_commands.h"

namespace bramlex::platform {

// Sense data, fixed or descriptor format.
struct ScsiSense {
  uint8_t key = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  std::optional<uint16_t> progress = {};  // of 65536, when the sense-key specific bytes carry it

  bool operator==(const ScsiSense&) const = default;
};
std::optional<ScsiSense> ParseSense(std::span<const uint8_t> sense);

// The sense key's name as the standard gives it ("MEDIUM ERROR").
QString SenseKeyName(uint8_t key);
// What the additional sense code and qualifier mean, from sg3_utils' table
// ("Unrecovered read error").
QString AdditionalSenseText(uint8_t asc, uint8_t ascq);
// "MEDIUM ERROR, 11h/00h: Unrecovered read error".
QString SenseText(const ScsiSense& sense);
// The Windows code that a failed read or write with this sense means, as the
// Windows disk class driver maps it; nullopt for a sense that tells no failure.
std::optional<uint32_t> WindowsCodeOfSense(const ScsiSense& sense);

struct ScsiAnswer {
  bool sent = false;   // the request reached the drive
  uint32_t error = 0;  // the platform's error when it did not
  uint8_t status = 0;  // SCSI status
  std::optional<ScsiSense> sense;
  std::vector<uint8_t> data;  // the bytes a data-in command moved

  // GOOD, or CHECK CONDITION with nothing worse than a recovered error.
  bool Good() const;
};

// Sends `cdb`; a data-in command gets its allocation length of room (its
// blocks' on a disk of `blockIoSize`-byte blocks, see AllowedScsiCdb), a
// data-out command `parameters`.
ScsiAnswer SendScsi(Platform& platform, Handle device, const ScsiCdb& cdb, std::span<const uint8_t> parameters = {},
                    uint32_t timeoutSeconds = 60, uint32_t blockIoSize = 0);

}  // namespace bramlex::platform
