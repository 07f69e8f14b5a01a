#include "platform/linux/ata_pass_through.h"

#include <cerrno>
#include <scsi/sg.h>
#include <sys/ioctl.h>

#include "platform/ata_commands.h"

namespace bramlex::platform::linuxbackend {
namespace {

// Byte 2 of both command blocks: T_DIR (from the device), BYT_BLOK (count in
// blocks) and T_LENGTH = 2 (the length is in the sector count field).
uint8_t TransferFlags(AtaProtocol protocol) { return protocol == AtaProtocol::PioDataIn ? 0x0E : 0x00; }

constexpr uint8_t kSenseKeyNoSense = 0x00;
constexpr uint8_t kSenseKeyRecovered = 0x01;
constexpr uint8_t kSenseKeyIllegalRequest = 0x05;

}  // namespace

std::optional<AtaProtocol> ProtocolOfCommand(const IDEREGS& registers) {
  if (registers.bCommandReg == kAtaCommandIdentify) return AtaProtocol::PioDataIn;
  if (registers.bCommandReg != kAtaCommandSmart || registers.bCylLowReg != kSmartCylLow ||
      registers.bCylHighReg != kSmartCylHigh) {
    return std::nullopt;
  }
  switch (registers.bFeaturesReg) {
    case kSmartReadData:
    case kSmartReadThresholds: return AtaProtocol::PioDataIn;
    case kSmartAttributeAutosave:
    case kSmartEnableOperations:
    case kSmartDisableOperations:
    case kSmartReturnStatus: return AtaProtocol::NonData;
    case kSmartReadLog:
      // The self-test log, one block; no other log.
      if (registers.bSectorNumberReg != kSmartSelfTestLogAddress || registers.bSectorCountReg != 1) return std::nullopt;
      return AtaProtocol::PioDataIn;
    case kSmartExecuteOfflineImmediate:
      // The self-tests in off-line mode and their abort; never the captive
      // forms or the off-line data collection.
      switch (registers.bSectorNumberReg) {
        case kSelfTestShort:
        case kSelfTestExtended:
        case kSelfTestConveyance:
        case kSelfTestAbort: return AtaProtocol::NonData;
        default: return std::nullopt;
      }
    default: return std::nullopt;
  }
}

bool IsRegisterQuery(const IDEREGS& registers, bool extend) {
  return registers.bCommandReg == (extend ? kAtaCommandReadNativeMaxExt : kAtaCommandReadNativeMax);
}

std::array<uint8_t, 16> AtaRegisterQuery16(const IDEREGS& previous, const IDEREGS& current, bool extend) {
  std::array<uint8_t, 16> cdb = AtaPassThrough16(current, AtaProtocol::NonData);
  cdb[1] = static_cast<uint8_t>(cdb[1] | (extend ? 0x01 : 0x00));
  cdb[2] = 0x20;  // CK_COND: the registers come back in the sense data
  if (extend) {
    cdb[3] = previous.bFeaturesReg;
    cdb[5] = previous.bSectorCountReg;
    cdb[7] = previous.bSectorNumberReg;
    cdb[9] = previous.bCylLowReg;
    cdb[11] = previous.bCylHighReg;
  }
  return cdb;
}

std::array<uint8_t, 12> AtaRegisterQuery12(const IDEREGS& current) {
  std::array<uint8_t, 12> cdb = AtaPassThrough12(current, AtaProtocol::NonData);
  cdb[2] = 0x20;  // CK_COND
  return cdb;
}

std::array<uint8_t, 16> AtaPassThrough16(const IDEREGS& r, AtaProtocol protocol) {
  std::array<uint8_t, 16> cdb{};
  cdb[0] = 0x85;
  cdb[1] = static_cast<uint8_t>(static_cast<uint8_t>(protocol) << 1);
  cdb[2] = TransferFlags(protocol);
  cdb[4] = r.bFeaturesReg;
  cdb[6] = r.bSectorCountReg;
  cdb[8] = r.bSectorNumberReg;
  cdb[10] = r.bCylLowReg;
  cdb[12] = r.bCylHighReg;
  cdb[13] = r.bDriveHeadReg;
  cdb[14] = r.bCommandReg;
  return cdb;
}

std::array<uint8_t, 12> AtaPassThrough12(const IDEREGS& r, AtaProtocol protocol) {
  std::array<uint8_t, 12> cdb{};
  cdb[0] = 0xA1;
  cdb[1] = static_cast<uint8_t>(static_cast<uint8_t>(protocol) << 1);
  cdb[2] = TransferFlags(protocol);
  cdb[3] = r.bFeaturesReg;
  cdb[4] = r.bSectorCountReg;
  cdb[5] = r.bSectorNumberReg;
  cdb[6] = r.bCylLowReg;
  cdb[7] = r.bCylHighReg;
  cdb[8] = r.bDriveHeadReg;
  cdb[9] = r.bCommandReg;
  return cdb;
}

std::optional<SenseFacts> ParseSense(std::span<const uint8_t> sense) {
  if (sense.empty()) return std::nullopt;
  const uint8_t responseCode = sense[0] & 0x7F;
  SenseFacts facts;
  if (responseCode == 0x72 || responseCode == 0x73) {
    if (sense.size() < 8) return std::nullopt;
    facts.key = sense[1] & 0x0F;
    facts.asc = sense[2];
    facts.ascq = sense[3];
    const std::size_t end = std::min<std::size_t>(sense.size(), 8u + sense[7]);
    for (std::size_t at = 8; at + 2 <= end;) {
      const uint8_t code = sense[at];
      const std::size_t length = 2u + sense[at + 1];
      if (code == 0x09 && at + 14 <= end) {  // ATA status return
        facts.ataError = sense[at + 3];
        facts.ataStatus = sense[at + 13];
        ReturnedRegisters r;
        r.current = IDEREGS{sense[at + 3],  sense[at + 5],  sense[at + 7],  sense[at + 9],
                            sense[at + 11], sense[at + 12], sense[at + 13], 0};
        r.previous = IDEREGS{0, sense[at + 4], sense[at + 6], sense[at + 8], sense[at + 10], 0, 0, 0};
        facts.registers = r;
      }
      at += length;
    }
    return facts;
  }
  if (responseCode == 0x70 || responseCode == 0x71) {
    if (sense.size() < 14) return std::nullopt;
    facts.key = sense[2] & 0x0F;
    facts.asc = sense[12];
    facts.ascq = sense[13];
    if (facts.asc == 0x00 && facts.ascq == 0x1D) {
      // The information field holds ERROR, STATUS, DEVICE, COUNT.
      facts.ataError = sense[3];
      facts.ataStatus = sense[4];
      // Command-specific bytes: flags (bit 5: address bits above 23 were not
      // zero and are not given), then the address bytes low, mid, high.
      if (sense.size() >= 12 && (sense[8] & 0x20) == 0) {
        ReturnedRegisters r;
        r.current = IDEREGS{sense[3], sense[6], sense[9], sense[10], sense[11], sense[5], sense[4], 0};
        facts.registers = r;
      }
    }
    return facts;
  }
  return std::nullopt;
}

AtaOutcome JudgeReply(const PassThroughReply& reply) {
  AtaOutcome outcome;
  const auto facts = ParseSense(reply.sense);
  const bool hostFailed = reply.hostStatus != 0;
  // DRIVER_SENSE (0x08) only says that sense data came along.
  const bool driverFailed = (reply.driverStatus & ~0x08) != 0;
  if (hostFailed || driverFailed) {
    outcome.err = reply.hostStatus == 0x03 /* DID_TIME_OUT */ ? -ETIMEDOUT : -EIO;
    return outcome;
  }
  if (facts) {
    if (facts->ataError) outcome.ataError = *facts->ataError;
    const bool passThroughInfo = facts->asc == 0x00 && facts->ascq == 0x1D;
    const bool benign = facts->key == kSenseKeyNoSense || (facts->key == kSenseKeyRecovered && passThroughInfo);
    if (!benign) {
      outcome.err = -EIO;
      outcome.formRefused = facts->key == kSenseKeyIllegalRequest && facts->asc == 0x20 && facts->ascq == 0x00;
      return outcome;
    }
    if (facts->ataStatus && (*facts->ataStatus & (kAtaStatusErr | kAtaStatusDeviceFault))) {
      outcome.err = -EIO;
      return outcome;
    }
    outcome.ok = true;
    return outcome;
  }
  // No usable sense: the SCSI status decides (GOOD, or CONDITION MET).
  if (reply.scsiStatus == 0x00 || reply.scsiStatus == 0x04) {
    outcome.ok = true;
  } else {
    outcome.err = -EIO;
  }
  return outcome;
}

AtaOutcome SendAtaCommand(int fd, const IDEREGS& registers, AtaProtocol protocol, std::span<uint8_t> data,
                          bool shortForm, unsigned timeoutMs) {
  const auto cdb16 = AtaPassThrough16(registers, protocol);
  const auto cdb12 = AtaPassThrough12(registers, protocol);
  std::array<uint8_t, 64> sense{};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.cmdp = const_cast<unsigned char*>(shortForm ? cdb12.data() : cdb16.data());
  io.cmd_len = static_cast<unsigned char>(shortForm ? cdb12.size() : cdb16.size());
  io.sbp = sense.data();
  io.mx_sb_len = sense.size();
  io.timeout = timeoutMs;
  if (protocol == AtaProtocol::PioDataIn) {
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.dxferp = data.data();
    io.dxfer_len = static_cast<unsigned>(data.size());
  } else {
    io.dxfer_direction = SG_DXFER_NONE;
  }
  if (ioctl(fd, SG_IO, &io) != 0) {
    AtaOutcome failed;
    failed.err = -errno;
    return failed;
  }
  PassThroughReply reply{io.status, io.host_status, io.driver_status,
                         std::span<const uint8_t>(sense.data(), io.sb_len_wr)};
  return JudgeReply(reply);
}

AtaOutcome SendAtaRegisterQuery(int fd, const IDEREGS& previous, const IDEREGS& current, bool extend,
                                ReturnedRegisters& returned, unsigned timeoutMs, bool shortForm) {
  const auto cdb16 = AtaRegisterQuery16(previous, current, extend);
  const auto cdb12 = AtaRegisterQuery12(current);
  const bool useShort = shortForm && !extend;
  std::array<uint8_t, 64> sense{};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.cmdp = const_cast<unsigned char*>(useShort ? cdb12.data() : cdb16.data());
  io.cmd_len = static_cast<unsigned char>(useShort ? cdb12.size() : cdb16.size());
  io.sbp = sense.data();
  io.mx_sb_len = sense.size();
  io.timeout = timeoutMs;
  io.dxfer_direction = SG_DXFER_NONE;
  if (ioctl(fd, SG_IO, &io) != 0) {
    AtaOutcome failed;
    failed.err = -errno;
    return failed;
  }
  const std::span<const uint8_t> senseData(sense.data(), io.sb_len_wr);
  AtaOutcome outcome = JudgeReply(PassThroughReply{io.status, io.host_status, io.driver_status, senseData});
  if (!outcome.ok) return outcome;
  const auto facts = ParseSense(senseData);
  if (!facts || !facts->registers) {
    outcome.ok = false;
    outcome.err = -ENODATA;
    return outcome;
  }
  returned = *facts->registers;
  return outcome;
}

}  // namespace bramlex::platform::linuxbackend
