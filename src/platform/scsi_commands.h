#pragma once
// The SCSI commands the program sends, byte for byte as sg3_utils and
// smartmontools send them for the same action (docs/scsi-commands.md), and
// the allow-list every backend holds them to: a command block is admitted
// only when it equals one that these builders make.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace bramlex::platform {

// Operation codes.
inline constexpr uint8_t kScsiTestUnitReady = 0x00;
inline constexpr uint8_t kScsiRequestSense = 0x03;
inline constexpr uint8_t kScsiFormatUnit = 0x04;
inline constexpr uint8_t kScsiInquiry = 0x12;
inline constexpr uint8_t kScsiSendDiagnostic = 0x1D;
inline constexpr uint8_t kScsiSynchronizeCache10 = 0x35;
inline constexpr uint8_t kScsiSanitize = 0x48;
inline constexpr uint8_t kScsiLogSense = 0x4D;
inline constexpr uint8_t kScsiModeSelect10 = 0x55;
inline constexpr uint8_t kScsiModeSense10 = 0x5A;
inline constexpr uint8_t kScsiServiceActionIn16 = 0x9E;  // READ CAPACITY (16): service action 0x10
inline constexpr uint8_t kScsiMaintenanceIn = 0xA3;      // REPORT SUPPORTED OPERATION CODES: service action 0x0C
inline constexpr uint8_t kScsiAtaPassThrough12 = 0xA1;
inline constexpr uint8_t kScsiAtaPassThrough16 = 0x85;
inline constexpr uint8_t kScsiRead16 = 0x88;
inline constexpr uint8_t kScsiWrite16 = 0x8A;

inline constexpr uint8_t kReadCapacity16ServiceAction = 0x10;
inline constexpr uint8_t kReportOpcodesServiceAction = 0x0C;

// SANITIZE service actions.
inline constexpr uint8_t kSanitizeOverwrite = 0x01;
inline constexpr uint8_t kSanitizeBlockErase = 0x02;
inline constexpr uint8_t kSanitizeCryptoErase = 0x03;
inline constexpr uint8_t kSanitizeExitFailureMode = 0x1F;
inline constexpr uint8_t kSanitizeImmediate = 0x80;
inline constexpr uint8_t kSanitizeAuse = 0x20;

// SEND DIAGNOSTIC self-test codes (byte 1, bits 7-5).
inline constexpr uint8_t kScsiSelfTestBackgroundShort = 0x01;
inline constexpr uint8_t kScsiSelfTestBackgroundExtended = 0x02;
inline constexpr uint8_t kScsiSelfTestAbort = 0x04;

// Vital product data pages and log pages the program reads.
inline constexpr uint8_t kVpdSupportedPages = 0x00;
inline constexpr uint8_t kVpdUnitSerial = 0x80;
inline constexpr uint8_t kVpdDeviceIdentification = 0x83;
inline constexpr uint8_t kVpdBlockLimits = 0xB0;
inline constexpr uint8_t kVpdBlockDeviceCharacteristics = 0xB1;

inline constexpr uint8_t kLogSupportedPages = 0x00;
inline constexpr uint8_t kLogWriteErrors = 0x02;
inline constexpr uint8_t kLogReadErrors = 0x03;
inline constexpr uint8_t kLogVerifyErrors = 0x05;
inline constexpr uint8_t kLogTemperature = 0x0D;
inline constexpr uint8_t kLogStartStopCycles = 0x0E;
inline constexpr uint8_t kLogSelfTestResults = 0x10;
inline constexpr uint8_t kLogSolidStateMedia = 0x11;
inline constexpr uint8_t kLogBackgroundScan = 0x15;
inline constexpr uint8_t kLogInformationalExceptions = 0x2F;

inline constexpr uint16_t kInquiryStandardLength = 36;
inline constexpr uint16_t kInquiryVpdLength = 252;
inline constexpr uint16_t kReadCapacity16Length = 32;
inline constexpr uint16_t kRequestSenseLength = 252;
inline constexpr uint16_t kModeSenseLength = 252;
inline constexpr uint32_t kReportOpcodesLength = 8192;
inline constexpr uint16_t kLogSenseProbeLength = 4;
inline constexpr uint8_t kModePageReadWriteErrorRecovery = 0x01;
// The room READ (16) of one block for the sense of its failure gets: the
// largest logical block the program handles.
inline constexpr uint32_t kReadOneBlockLength = 4160;

// A command descriptor block of 6 to 16 bytes.
struct ScsiCdb {
  std::array<uint8_t, 16> bytes{};
  uint8_t length = 0;
  std::span<const uint8_t> View() const { return {bytes.data(), length}; }
  bool operator==(const ScsiCdb&) const = default;
};

ScsiCdb InquiryCdb();                                    // standard INQUIRY, 36 bytes (sg_inq)
ScsiCdb InquiryVpdCdb(uint8_t page);                     // a VPD page, 252 bytes (sg_inq -p, sg_vpd)
ScsiCdb ReadCapacity16Cdb();                             // 32 bytes (sg_readcap -l)
ScsiCdb LogSenseCdb(uint8_t page, uint16_t allocation);  // cumulative values (sg_logs -p, smartctl)
ScsiCdb RequestSenseCdb();                               // fixed format, 252 bytes (sg_requests, sg_sanitize's poll)
ScsiCdb ReportOpcodeCdb(uint8_t opcode);                 // one command (sg_opcodes -o OP)
ScsiCdb ReportOpcodeCdb(uint8_t opcode, uint16_t serviceAction);  // one service action (sg_opcodes -o OP,SA)
ScsiCdb SendDiagnosticCdb(uint8_t selfTestCode);                  // sg_senddiag -S, smartctl -t short/long/abort
ScsiCdb ModeSense10Cdb();                                         // page 0x01 with the block descriptor (sg_format)
ScsiCdb ModeSelect10Cdb(uint16_t parameterLength);                // PF and SP (sg_format --size)
ScsiCdb SanitizeCdb(uint8_t serviceAction, uint16_t parameterLength);  // IMMED set (sg_sanitize)
ScsiCdb FormatUnitCdb();  // FMTDATA with the short header (sg_format --format)

// The blocks of a disk whose block size the system's block device cannot
// carry (520 or 528 bytes: a storage array's): the zero-fill writes and reads
// them as commands of their own. A block size that is no power of two is such
// a size.
bool NeedsScsiBlockIo(uint32_t blockSize);
// At most this many bytes a READ (16) or WRITE (16) moves: what every adapter takes.
inline constexpr uint32_t kScsiBlockIoMaxBytes = 65536;
ScsiCdb Read16Cdb(uint64_t lba, uint32_t blocks);   // sg_dd's, without DPO or FUA
ScsiCdb Write16Cdb(uint64_t lba, uint32_t blocks);  // sg_dd's, without DPO or FUA
ScsiCdb SynchronizeCache10Cdb();                    // the whole medium (sg_sync)

// The parameter list of an overwrite with one pass of zeros (sg_sanitize --overwrite --zero).
inline constexpr uint16_t kSanitizeOverwriteParameterLength = 8;
std::array<uint8_t, kSanitizeOverwriteParameterLength> SanitizeOverwriteZerosParameters();
// FORMAT UNIT's short parameter list header with IMMED (sg_format --format).
inline constexpr uint16_t kFormatUnitParameterLength = 4;
std::array<uint8_t, kFormatUnitParameterLength> FormatUnitParameters();

enum class ScsiTransfer { None, In, Out };

struct AllowedScsiCommand {
  ScsiTransfer transfer = ScsiTransfer::None;
  uint32_t length = 0;         // the allocation length (In) or the parameter list length (Out)
  bool changesMedium = false;  // SANITIZE, FORMAT UNIT, MODE SELECT, WRITE (16): only under the claim
  bool exactLength = false;    // READ (16): the data buffer is exactly `length`, as the blocks it reads
};

// The command, when it is one the program sends; nullopt for any other.
// READ (16) and WRITE (16) are sent only to a disk of `blockIoSize`-byte
// blocks (NeedsScsiBlockIo), at most kScsiBlockIoMaxBytes, and move exactly
// their blocks; without `blockIoSize` (0) they are no command of the program,
// but READ (16) of one block (at most kReadOneBlockLength bytes in), which
// asks a disk for the sense of a sector it could not read.
std::optional<AllowedScsiCommand> AllowedScsiCdb(std::span<const uint8_t> cdb, uint32_t blockIoSize = 0);
// The parameter list of a data-out command, when it is the one the program sends
// (MODE SELECT's block descriptor changes: any list of its length).
bool AllowedScsiParameters(std::span<const uint8_t> cdb, std::span<const uint8_t> parameters, uint32_t blockIoSize = 0);

// Fixed-format sense data (response code 0x70) with the sense key, the
// additional sense code and qualifier and, when given, a progress indication
// of 65536 in the sense-key specific bytes.
std::array<uint8_t, 18> FixedSense(uint8_t key, uint8_t asc, uint8_t ascq, std::optional<uint16_t> progress = {});

// Sense keys.
inline constexpr uint8_t kSenseNoSense = 0x0;
inline constexpr uint8_t kSenseRecoveredError = 0x1;
inline constexpr uint8_t kSenseNotReady = 0x2;
inline constexpr uint8_t kSenseMediumError = 0x3;
inline constexpr uint8_t kSenseHardwareError = 0x4;
inline constexpr uint8_t kSenseIllegalRequest = 0x5;
inline constexpr uint8_t kSenseUnitAttention = 0x6;
inline constexpr uint8_t kSenseDataProtect = 0x7;
inline constexpr uint8_t kSenseAbortedCommand = 0xB;

}  // namespace bramlex::platform
