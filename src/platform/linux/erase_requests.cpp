#include "platform/linux/erase_requests.h"

#include <cerrno>
#include <scsi/sg.h>
#include <sys/ioctl.h>

#include "platform/ata_commands.h"
#include "platform/linux/ata_pass_through.h"
#include "platform/nvme_protocol.h"

namespace bramlex::platform::linuxbackend {
namespace {

constexpr uint8_t kNvmeAdminGetLogPage = 0x02;
constexpr uint8_t kNvmeAdminIdentify = 0x06;
constexpr uint32_t kNvmeQueryTimeoutMs = 10000;
// Sanitize dword 10 bits the program may set: the action, AUSE, OWPASS, OIPBP, NDAS.
constexpr uint32_t kSanitizeKnownBits = 0x3FF;

bool AllowedSanitize(const NVME_COMMAND& c) {
  const uint32_t action = c.CDW10 & 0x7;
  return c.NSID == 0 && (c.CDW10 & ~kSanitizeKnownBits) == 0 &&
         (action == kSanitizeActionBlockErase || action == kSanitizeActionOverwrite ||
          action == kSanitizeActionCryptoErase) &&
         (action == kSanitizeActionOverwrite || c.CDW11 == 0);
}

bool AllowedFormat(const NVME_COMMAND& c) {
  const uint32_t ses = c.CDW10 >> kFormatSesShift & 0x7;
  // The LBA format and the secure erase only: metadata and protection settings stay 0.
  return c.NSID != 0 && (ses == kFormatSesUserData || ses == kFormatSesCrypto) && (c.CDW10 & ~0x3E0Fu) == 0 &&
         (c.CDW10 & 0x1F0u) == 0 && c.CDW11 == 0;
}

}  // namespace

std::optional<nvme_admin_cmd> NvmeEraseAdminCommand(const NVME_COMMAND& c, uint32_t timeoutSeconds) {
  const bool allowed =
      c.FUSE == 0 && c.CDW2 == 0 && c.CDW3 == 0 && c.MPTR == 0 && c.PRP1 == 0 && c.PRP2 == 0 && c.CDW12 == 0 &&
      c.CDW13 == 0 && c.CDW14 == 0 && c.CDW15 == 0 &&
      ((c.OPC == kNvmeAdminSanitize && AllowedSanitize(c)) || (c.OPC == kNvmeAdminFormatNvm && AllowedFormat(c)));
  if (!allowed) return std::nullopt;
  nvme_admin_cmd cmd{};
  cmd.opcode = c.OPC;
  cmd.nsid = c.NSID;
  cmd.cdw10 = c.CDW10;
  cmd.cdw11 = c.CDW11;
  cmd.timeout_ms = timeoutSeconds > 0 && timeoutSeconds < 4000000 ? timeoutSeconds * 1000 : 0;
  return cmd;
}

nvme_admin_cmd NvmeEraseQueryCommand(NvmeEraseQuery query, std::span<uint8_t> data) {
  nvme_admin_cmd cmd{};
  const uint32_t size = NvmeEraseQueryDataSize(query);
  cmd.addr = reinterpret_cast<uintptr_t>(data.data());
  cmd.data_len = size;
  cmd.timeout_ms = kNvmeQueryTimeoutMs;
  if (query == NvmeEraseQuery::SanitizeStatusLog) {
    cmd.opcode = kNvmeAdminGetLogPage;
    cmd.nsid = kNvmeAllNamespaceIds;
    cmd.cdw10 = ((size / 4 - 1) << 16) | NVME_LOG_PAGE_SANITIZE_STATUS;
  } else {
    cmd.opcode = kNvmeAdminIdentify;
    cmd.cdw10 = NVME_IDENTIFY_CNS_ACTIVE_NAMESPACES;
  }
  return cmd;
}

NvmeEraseAnswer AnswerNvmeEraseQuery(int fd, std::span<const uint8_t> query) {
  const auto parsed = ParseNvmeEraseQuery(query);
  if (!parsed) return {-EINVAL, 0, {}};
  std::vector<uint8_t> data(NvmeEraseQueryDataSize(*parsed), 0);
  nvme_admin_cmd cmd = NvmeEraseQueryCommand(*parsed, data);
  const int rc = ioctl(fd, NVME_IOCTL_ADMIN_CMD, &cmd);
  if (rc < 0) return {-errno, 0, {}};
  if (rc > 0) return {EIO, static_cast<uint32_t>(rc), {}};
  return {0, 0, NvmeReplyBytes(query, data)};
}

NvmeEraseAnswer SendNvmeErase(int fd, const NVME_COMMAND& command, uint32_t timeoutSeconds) {
  auto cmd = NvmeEraseAdminCommand(command, timeoutSeconds);
  if (!cmd) return {-EINVAL, 0, {}};
  const int rc = ioctl(fd, NVME_IOCTL_ADMIN_CMD, &*cmd);
  if (rc < 0) return {-errno, 0, {}};
  // A positive answer is the completion's status field.
  return {0, static_cast<uint32_t>(rc) & 0x7FF, {}};
}

std::optional<AtaEraseForm> AllowedAtaEraseCommand(const AtaCommand48& c, bool extend, std::size_t dataBytes) {
  const bool lba = (c.device & 0xEF) == 0x40;  // the LBA bit, master or slave, nothing else
  if (!lba) return std::nullopt;
  switch (c.command) {
    case kAtaCommandSanitize: {
      if (!extend || dataBytes != 0) return std::nullopt;
      const bool ok = (c.features == kSanitizeStatusExt && c.count == 0 && c.lba == 0) ||
                      (c.features == kSanitizeCryptoScrambleExt && c.count == 0 && c.lba == kCryptoScrambleSignature) ||
                      (c.features == kSanitizeBlockEraseExt && c.count == 0 && c.lba == kBlockEraseSignature) ||
                      (c.features == kSanitizeOverwriteExt && c.count == 1 && c.lba == kOverwriteSignature);
      return ok ? std::optional(AtaEraseForm::NonData) : std::nullopt;
    }
    case kAtaCommandCheckPowerMode:
    case kAtaCommandSecurityErasePrepare:
      if (extend || dataBytes != 0 || c.features != 0 || c.count != 0 || c.lba != 0) return std::nullopt;
      return AtaEraseForm::NonData;
    case kAtaCommandSecuritySetPassword:
    case kAtaCommandSecurityEraseUnit:
    case kAtaCommandSecurityDisablePassword:
      if (extend || dataBytes != kAtaDataSize || c.features != 0 || c.count != 1 || c.lba != 0) return std::nullopt;
      return AtaEraseForm::DataOut;
    default: return std::nullopt;
  }
}

std::array<uint8_t, 16> AtaEraseCdb(const AtaCommand48& c, bool extend, AtaEraseForm form) {
  std::array<uint8_t, 16> cdb{};
  cdb[0] = 0x85;
  // Protocol 3 (non-data) asks for the registers back (CK_COND); protocol 5
  // (PIO data-out) moves one block counted in the sector count field.
  cdb[1] = static_cast<uint8_t>((form == AtaEraseForm::NonData ? 3 : 5) << 1 | (extend ? 1 : 0));
  cdb[2] = form == AtaEraseForm::NonData ? 0x20 : 0x06;
  if (extend) {
    cdb[3] = static_cast<uint8_t>(c.features >> 8);
    cdb[5] = static_cast<uint8_t>(c.count >> 8);
    cdb[7] = static_cast<uint8_t>(c.lba >> 24);
    cdb[9] = static_cast<uint8_t>(c.lba >> 32);
    cdb[11] = static_cast<uint8_t>(c.lba >> 40);
  }
  cdb[4] = static_cast<uint8_t>(c.features);
  cdb[6] = static_cast<uint8_t>(c.count);
  cdb[8] = static_cast<uint8_t>(c.lba);
  cdb[10] = static_cast<uint8_t>(c.lba >> 8);
  cdb[12] = static_cast<uint8_t>(c.lba >> 16);
  cdb[13] = c.device;
  cdb[14] = c.command;
  return cdb;
}

AtaEraseAnswer SendAtaErase(int fd, const AtaCommand48& command, bool extend, AtaEraseForm form,
                            std::span<const uint8_t> data, unsigned timeoutMs) {
  const auto cdb = AtaEraseCdb(command, extend, form);
  std::array<uint8_t, 64> sense{};
  std::vector<uint8_t> block(data.begin(), data.end());
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.cmdp = const_cast<unsigned char*>(cdb.data());
  io.cmd_len = cdb.size();
  io.sbp = sense.data();
  io.mx_sb_len = sense.size();
  io.timeout = timeoutMs;
  if (form == AtaEraseForm::DataOut) {
    io.dxfer_direction = SG_DXFER_TO_DEV;
    io.dxferp = block.data();
    io.dxfer_len = static_cast<unsigned>(block.size());
  } else {
    io.dxfer_direction = SG_DXFER_NONE;
  }
  if (ioctl(fd, SG_IO, &io) != 0) {
    AtaEraseAnswer failed;
    failed.err = -errno;
    return failed;
  }
  return ReadAtaEraseReply(form, PassThroughReply{io.status, io.host_status, io.driver_status,
                                                  std::span<const uint8_t>(sense.data(), io.sb_len_wr)});
}

AtaEraseAnswer ReadAtaEraseReply(AtaEraseForm form, const PassThroughReply& reply) {
  AtaEraseAnswer answer;
  const AtaOutcome outcome = JudgeReply(reply);
  const auto facts = ParseSense(reply.sense);
  if (facts && facts->registers) {
    // Every register the drive left, an aborted command's reason in the LBA included.
    answer.registers = FromTaskFiles(facts->registers->previous, facts->registers->current);
    return answer;
  }
  if (outcome.ok && form == AtaEraseForm::NonData) {
    // The registers were asked for (CK_COND) and did not come: the bridge
    // does not return them, and what the drive did is not known.
    answer.err = -ENODATA;
  } else if (outcome.ok) {
    answer.registers.command = kAtaStatusReady;
  } else if (outcome.ataError != 0) {
    answer.registers.command = kAtaStatusRefused;
    answer.registers.features = outcome.ataError;
  } else {
    answer.err = outcome.err != 0 ? outcome.err : -EIO;
  }
  return answer;
}

}  // namespace bramlex::platform::linuxbackend
