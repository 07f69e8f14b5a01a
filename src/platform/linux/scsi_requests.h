#pragma once
// The SCSI pass-through on Linux: a request (IOCTL_SCSI_PASS_THROUGH_DIRECT)
// checked against the allow-list of platform/scsi_commands.h — the command
// block, the direction and length of its data, its parameter list — before
// it becomes an SG_IO request. Everything else is refused before it is sent.

#include <cstdint>
#include <span>
#include <variant>

#include "platform/scsi_commands.h"
#include "platform/scsi_structs.h"

namespace bramlex::platform::linuxbackend {

struct ScsiRequestPlan {
  AllowedScsiCommand command;
  std::span<const uint8_t> cdb;
  unsigned timeoutMs = 0;
};

// The plan, or the -errno that refuses the request (-EINVAL: off the list or
// malformed; -EBUSY: it changes the medium and the disk is not claimed).
// `blockIoSize`: the disk's block size when its blocks go as READ (16) and
// WRITE (16) (scsi_commands.h), else 0.
std::variant<ScsiRequestPlan, int> CheckScsiRequest(const SCSI_PASS_THROUGH_DIRECT& request, std::size_t blockSize,
                                                    bool claimed, uint32_t blockIoSize = 0);

// The sense data and status of an SG_IO reply placed into the request block
// as the Windows driver returns them; the bytes of the block that count.
uint32_t CompleteScsiRequest(std::span<uint8_t> block, SCSI_PASS_THROUGH_DIRECT request, uint8_t status,
                             std::span<const uint8_t> sense, uint32_t transferred);

inline constexpr unsigned kScsiDefaultTimeoutMs = 60000;

}  // namespace bramlex::platform::linuxbackend
