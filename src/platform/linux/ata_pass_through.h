#pragma once
// ATA commands carried to a disk inside SCSI commands (SCSI / ATA Translation):
// building the ATA PASS-THROUGH command blocks from a register set, reading the
// disk's answer back from the sense data, and sending them through SG_IO.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/win_structs.h"

namespace bramlex::platform::linuxbackend {

enum class AtaProtocol : uint8_t {
  NonData = 3,
  PioDataIn = 4,
};

// The data phase of a command this backend carries, nullopt for commands it
// refuses to send: IDENTIFY DEVICE, the S.M.A.R.T. reads (data, thresholds,
// the self-test log 06h and no other log) take one 512-byte block in;
// S.M.A.R.T. ENABLE / DISABLE OPERATIONS, attribute autosave, RETURN STATUS
// and EXECUTE OFF-LINE IMMEDIATE with a self-test routine in off-line mode
// (short, extended, conveyance) or its abort take none.
std::optional<AtaProtocol> ProtocolOfCommand(const IDEREGS& registers);

// The questions the register request (IOCTL_ATA_PASS_THROUGH) carries: READ
// NATIVE MAX ADDRESS (0xF8, 28-bit) and READ NATIVE MAX ADDRESS EXT (0x27,
// 48-bit). Both only read; nothing that sets a maximum is ever carried.
bool IsRegisterQuery(const IDEREGS& registers, bool extend);

// ATA PASS-THROUGH (16), opcode 0x85, 28-bit command. A data-in command moves
// one 512-byte block, its length given in the sector count field.
std::array<uint8_t, 16> AtaPassThrough16(const IDEREGS& registers, AtaProtocol protocol);
// ATA PASS-THROUGH (12), opcode 0xA1, the same command in the short form.
std::array<uint8_t, 12> AtaPassThrough12(const IDEREGS& registers, AtaProtocol protocol);

// ATA PASS-THROUGH (16) of a non-data command whose registers come back in
// the sense data (CK_COND); `extend` makes it a 48-bit command, whose
// high-order bytes are in `previous`.
std::array<uint8_t, 16> AtaRegisterQuery16(const IDEREGS& previous, const IDEREGS& current, bool extend);
// The same for a 28-bit command in ATA PASS-THROUGH (12).
std::array<uint8_t, 12> AtaRegisterQuery12(const IDEREGS& current);

// The registers a command left, in IDEREGS order (the command byte holds the
// status, the features byte the error); `previous` the high-order bytes of a
// 48-bit command.
struct ReturnedRegisters {
  IDEREGS previous{};
  IDEREGS current{};
};

// What the sense data tell about a pass-through command.
struct SenseFacts {
  uint8_t key = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  std::optional<uint8_t> ataStatus;  // the ATA status register, where the sense carries it
  std::optional<uint8_t> ataError;   // the ATA error register
  // Every returned register, where the sense carries them all (descriptor
  // format; fixed format when the address has no bits above 23 to lose).
  std::optional<ReturnedRegisters> registers;
};

// Reads descriptor-format (0x72/0x73, with the ATA status return descriptor)
// and fixed-format (0x70/0x71) sense data; nullopt for anything else.
std::optional<SenseFacts> ParseSense(std::span<const uint8_t> sense);

// The outcome of one SG_IO request.
struct PassThroughReply {
  uint8_t scsiStatus = 0;     // sg_io_hdr.status
  uint16_t hostStatus = 0;    // sg_io_hdr.host_status
  uint16_t driverStatus = 0;  // sg_io_hdr.driver_status
  std::span<const uint8_t> sense;
};

struct AtaOutcome {
  bool ok = false;
  int err = 0;           // -errno that describes a failure
  uint8_t ataError = 0;  // the ATA error register, when known
  // ILLEGAL REQUEST, invalid command operation code: the bridge does not take
  // this form of ATA PASS-THROUGH (many take only the 12-byte one).
  bool formRefused = false;
};

// Judges a pass-through reply: RECOVERED ERROR (or NO SENSE) with "ATA
// pass-through information available" (00/1D) is success unless the ATA
// status has ERR set; ABORTED COMMAND, any other sense key, an ATA status with
// ERR or a transport failure is a failure (ILLEGAL REQUEST 20/00 marked as the
// form refused).
AtaOutcome JudgeReply(const PassThroughReply& reply);

// Sends the command to the open disk `fd` through SG_IO; `data` receives the
// block of a data-in command (512 bytes).
AtaOutcome SendAtaCommand(int fd, const IDEREGS& registers, AtaProtocol protocol, std::span<uint8_t> data,
                          bool shortForm, unsigned timeoutMs);

// Sends a non-data command that asks for its registers back (a register
// question, see IsRegisterQuery, or S.M.A.R.T. RETURN STATUS) and reads them;
// `shortForm` sends a 28-bit command in ATA PASS-THROUGH (12).
AtaOutcome SendAtaRegisterQuery(int fd, const IDEREGS& previous, const IDEREGS& current, bool extend,
                                ReturnedRegisters& returned, unsigned timeoutMs, bool shortForm = false);

// A timeout that leaves room for a disk to spin up.
inline constexpr unsigned kAtaCommandTimeoutMs = 60000;

}  // namespace bramlex::platform::linuxbackend
