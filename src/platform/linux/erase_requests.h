#pragma once
// The drive's own erase on Linux: the storage re-initialize media request,
// the storage protocol command and the ATA pass-through of the erase
// commands, mapped to NVME_IOCTL_ADMIN_CMD and to SG_IO ATA PASS-THROUGH (16).
// An allow-list admits exactly the commands the program sends, byte for byte
// as nvme-cli and hdparm send them: Sanitize (block, overwrite, crypto) and
// Format NVM with a secure erase, the Sanitize Status log and the active
// namespace list; SANITIZE (STATUS EXT and the three kinds), SECURITY SET
// PASSWORD, ERASE PREPARE, ERASE UNIT and DISABLE PASSWORD with the user
// password, and CHECK POWER MODE. Everything else is refused before it is sent.

#include <array>
#include <cstdint>
#include <linux/nvme_ioctl.h>
#include <optional>
#include <span>
#include <vector>

#include "platform/ata_command48.h"
#include "platform/erase_claim.h"
#include "platform/erase_structs.h"
#include "platform/linux/ata_pass_through.h"
#include "platform/nvme_erase_protocol.h"

namespace bramlex::platform::linuxbackend {

// --- NVMe ---
// The admin command of an erase, nullopt for any other command.
std::optional<nvme_admin_cmd> NvmeEraseAdminCommand(const NVME_COMMAND& command, uint32_t timeoutSeconds);
// The admin command of an erase read into `data` (at least its data size).
nvme_admin_cmd NvmeEraseQueryCommand(NvmeEraseQuery query, std::span<uint8_t> data);

struct NvmeEraseAnswer {
  int err = 0;              // -errno of a request that did not reach the drive (-EINVAL: refused)
  uint32_t nvmeStatus = 0;  // the drive's completion status
  std::vector<uint8_t> reply;
};
NvmeEraseAnswer AnswerNvmeEraseQuery(int fd, std::span<const uint8_t> query);
NvmeEraseAnswer SendNvmeErase(int fd, const NVME_COMMAND& command, uint32_t timeoutSeconds);

// --- ATA ---
enum class AtaEraseForm { NonData, DataOut };

// How an ATA pass-through request of the erase is carried; nullopt for every
// command off the list, and for one whose data or 48-bit flag do not fit it.
std::optional<AtaEraseForm> AllowedAtaEraseCommand(const AtaCommand48& command, bool extend, std::size_t dataBytes);

std::array<uint8_t, 16> AtaEraseCdb(const AtaCommand48& command, bool extend, AtaEraseForm form);

struct AtaEraseAnswer {
  int err = 0;  // -errno of a request that failed before the drive answered
  AtaCommand48 registers;
};
// The answer of an erase command's SG_IO reply: the registers the sense
// carries; for a data-out command that succeeded without them, ready. A
// non-data command asks for its registers (CK_COND): without them it fails
// -ENODATA.
AtaEraseAnswer ReadAtaEraseReply(AtaEraseForm form, const PassThroughReply& reply);
AtaEraseAnswer SendAtaErase(int fd, const AtaCommand48& command, bool extend, AtaEraseForm form,
                            std::span<const uint8_t> data, unsigned timeoutMs);

}  // namespace bramlex::platform::linuxbackend
