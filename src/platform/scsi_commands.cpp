#include "platform/scsi_commands.h"

#include <algorithm>

namespace bramlex::platform {
namespace {

ScsiCdb Make(std::initializer_list<uint8_t> bytes) {
  ScsiCdb cdb;
  std::copy(bytes.begin(), bytes.end(), cdb.bytes.begin());
  cdb.length = static_cast<uint8_t>(bytes.size());
  return cdb;
}

void PutBe16(ScsiCdb& cdb, std::size_t at, uint32_t value) {
  cdb.bytes[at] = static_cast<uint8_t>(value >> 8);
  cdb.bytes[at + 1] = static_cast<uint8_t>(value);
}

void PutBe(ScsiCdb& cdb, std::size_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    cdb.bytes[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
  }
}

uint32_t Be16(std::span<const uint8_t> b, std::size_t at) { return static_cast<uint32_t>(b[at] << 8 | b[at + 1]); }

uint64_t Be(std::span<const uint8_t> b, std::size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | b[at + static_cast<std::size_t>(i)];
  return value;
}

bool Same(std::span<const uint8_t> cdb, const ScsiCdb& expected) { return std::ranges::equal(cdb, expected.View()); }

ScsiCdb BlockIoCdb(uint8_t opcode, uint64_t lba, uint32_t blocks) {
  ScsiCdb cdb = Make({opcode, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  PutBe(cdb, 2, lba, 8);
  PutBe(cdb, 10, blocks, 4);
  return cdb;
}

// READ (16) or WRITE (16) of whole blocks of a disk that needs them.
std::optional<AllowedScsiCommand> AllowedBlockIo(std::span<const uint8_t> cdb, uint32_t blockIoSize) {
  if (!NeedsScsiBlockIo(blockIoSize) || cdb.size() != 16) return std::nullopt;
  const uint64_t blocks = Be(cdb, 10, 4);
  if (blocks == 0 || blocks * blockIoSize > kScsiBlockIoMaxBytes) return std::nullopt;
  if (!Same(cdb, BlockIoCdb(cdb[0], Be(cdb, 2, 8), static_cast<uint32_t>(blocks)))) return std::nullopt;
  const auto length = static_cast<uint32_t>(blocks * blockIoSize);
  if (cdb[0] == kScsiWrite16) return AllowedScsiCommand{ScsiTransfer::Out, length, true, true};
  return AllowedScsiCommand{ScsiTransfer::In, length, false, true};
}

constexpr std::array kVpdPages{kVpdSupportedPages, kVpdUnitSerial, kVpdDeviceIdentification, kVpdBlockLimits,
                               kVpdBlockDeviceCharacteristics};
constexpr std::array kLogPages{
    kLogSupportedPages,  kLogWriteErrors,     kLogReadErrors,      kLogVerifyErrors,   kLogTemperature,
    kLogStartStopCycles, kLogSelfTestResults, kLogSolidStateMedia, kLogBackgroundScan, kLogInformationalExceptions};

}  // namespace

ScsiCdb InquiryCdb() { return Make({kScsiInquiry, 0, 0, 0, kInquiryStandardLength, 0}); }

ScsiCdb InquiryVpdCdb(uint8_t page) { return Make({kScsiInquiry, 0x01, page, 0, kInquiryVpdLength, 0}); }

ScsiCdb ReadCapacity16Cdb() {
  ScsiCdb cdb = Make({kScsiServiceActionIn16, kReadCapacity16ServiceAction, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  PutBe16(cdb, 12, kReadCapacity16Length);
  return cdb;
}

ScsiCdb LogSenseCdb(uint8_t page, uint16_t allocation) {
  ScsiCdb cdb = Make({kScsiLogSense, 0, static_cast<uint8_t>(0x40 | (page & 0x3F)), 0, 0, 0, 0, 0, 0, 0});
  PutBe16(cdb, 7, allocation);
  return cdb;
}

ScsiCdb RequestSenseCdb() { return Make({kScsiRequestSense, 0, 0, 0, static_cast<uint8_t>(kRequestSenseLength), 0}); }

ScsiCdb ReportOpcodeCdb(uint8_t opcode) {
  ScsiCdb cdb = Make({kScsiMaintenanceIn, kReportOpcodesServiceAction, 0x01, opcode, 0, 0, 0, 0, 0, 0, 0, 0});
  PutBe16(cdb, 8, kReportOpcodesLength);
  return cdb;
}

ScsiCdb ReportOpcodeCdb(uint8_t opcode, uint16_t serviceAction) {
  ScsiCdb cdb = Make({kScsiMaintenanceIn, kReportOpcodesServiceAction, 0x02, opcode, 0, 0, 0, 0, 0, 0, 0, 0});
  PutBe16(cdb, 4, serviceAction);
  PutBe16(cdb, 8, kReportOpcodesLength);
  return cdb;
}

ScsiCdb SendDiagnosticCdb(uint8_t selfTestCode) {
  return Make({kScsiSendDiagnostic, static_cast<uint8_t>((selfTestCode & 0x7) << 5), 0, 0, 0, 0});
}

ScsiCdb ModeSense10Cdb() {
  ScsiCdb cdb = Make({kScsiModeSense10, 0, kModePageReadWriteErrorRecovery, 0, 0, 0, 0, 0, 0, 0});
  PutBe16(cdb, 7, kModeSenseLength);
  return cdb;
}

ScsiCdb ModeSelect10Cdb(uint16_t parameterLength) {
  ScsiCdb cdb = Make({kScsiModeSelect10, 0x11, 0, 0, 0, 0, 0, 0, 0, 0});
  PutBe16(cdb, 7, parameterLength);
  return cdb;
}

ScsiCdb SanitizeCdb(uint8_t serviceAction, uint16_t parameterLength) {
  ScsiCdb cdb = Make({kScsiSanitize, static_cast<uint8_t>(kSanitizeImmediate | serviceAction), 0, 0, 0, 0, 0, 0, 0, 0});
  PutBe16(cdb, 7, parameterLength);
  return cdb;
}

ScsiCdb FormatUnitCdb() { return Make({kScsiFormatUnit, 0x10, 0, 0, 0, 0}); }

bool NeedsScsiBlockIo(uint32_t blockSize) { return blockSize >= 512 && (blockSize & (blockSize - 1)) != 0; }

ScsiCdb Read16Cdb(uint64_t lba, uint32_t blocks) { return BlockIoCdb(kScsiRead16, lba, blocks); }

ScsiCdb Write16Cdb(uint64_t lba, uint32_t blocks) { return BlockIoCdb(kScsiWrite16, lba, blocks); }

ScsiCdb SynchronizeCache10Cdb() { return Make({kScsiSynchronizeCache10, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }

std::array<uint8_t, kSanitizeOverwriteParameterLength> SanitizeOverwriteZerosParameters() {
  return {0x01, 0x00, 0x00, 0x04, 0, 0, 0, 0};
}

std::array<uint8_t, kFormatUnitParameterLength> FormatUnitParameters() { return {0x00, 0x02, 0x00, 0x00}; }

std::optional<AllowedScsiCommand> AllowedScsiCdb(std::span<const uint8_t> cdb, uint32_t blockIoSize) {
  using enum ScsiTransfer;
  if (cdb.size() < 6) return std::nullopt;
  switch (cdb[0]) {
    case kScsiRead16:
      // One block read again to learn the sense of its failure, on any disk.
      if (!NeedsScsiBlockIo(blockIoSize) && cdb.size() == 16 && Same(cdb, Read16Cdb(Be(cdb, 2, 8), 1))) {
        return AllowedScsiCommand{In, kReadOneBlockLength, false};
      }
      return AllowedBlockIo(cdb, blockIoSize);
    case kScsiWrite16: return AllowedBlockIo(cdb, blockIoSize);
    case kScsiSynchronizeCache10:
      if (Same(cdb, SynchronizeCache10Cdb())) return AllowedScsiCommand{None, 0, false};
      return std::nullopt;
    case kScsiInquiry:
      if (Same(cdb, InquiryCdb())) return AllowedScsiCommand{In, kInquiryStandardLength, false};
      for (const uint8_t page : kVpdPages) {
        if (Same(cdb, InquiryVpdCdb(page))) return AllowedScsiCommand{In, kInquiryVpdLength, false};
      }
      return std::nullopt;
    case kScsiServiceActionIn16:
      if (Same(cdb, ReadCapacity16Cdb())) return AllowedScsiCommand{In, kReadCapacity16Length, false};
      return std::nullopt;
    case kScsiLogSense: {
      if (cdb.size() != 10) return std::nullopt;
      const uint32_t allocation = Be16(cdb, 7);
      for (const uint8_t page : kLogPages) {
        if (allocation >= kLogSenseProbeLength && Same(cdb, LogSenseCdb(page, static_cast<uint16_t>(allocation)))) {
          return AllowedScsiCommand{In, allocation, false};
        }
      }
      return std::nullopt;
    }
    case kScsiRequestSense:
      if (Same(cdb, RequestSenseCdb())) return AllowedScsiCommand{In, kRequestSenseLength, false};
      return std::nullopt;
    case kScsiMaintenanceIn:
      if (cdb.size() == 12 && (Same(cdb, ReportOpcodeCdb(kScsiFormatUnit)) ||
                               Same(cdb, ReportOpcodeCdb(kScsiSanitize, kSanitizeOverwrite)) ||
                               Same(cdb, ReportOpcodeCdb(kScsiSanitize, kSanitizeBlockErase)) ||
                               Same(cdb, ReportOpcodeCdb(kScsiSanitize, kSanitizeCryptoErase)))) {
        return AllowedScsiCommand{In, kReportOpcodesLength, false};
      }
      return std::nullopt;
    case kScsiSendDiagnostic:
      for (const uint8_t code : {kScsiSelfTestBackgroundShort, kScsiSelfTestBackgroundExtended, kScsiSelfTestAbort}) {
        if (Same(cdb, SendDiagnosticCdb(code))) return AllowedScsiCommand{None, 0, false};
      }
      return std::nullopt;
    case kScsiModeSense10:
      if (Same(cdb, ModeSense10Cdb())) return AllowedScsiCommand{In, kModeSenseLength, false};
      return std::nullopt;
    case kScsiModeSelect10: {
      if (cdb.size() != 10) return std::nullopt;
      const uint32_t length = Be16(cdb, 7);
      if (length < 8 || length > kModeSenseLength || !Same(cdb, ModeSelect10Cdb(static_cast<uint16_t>(length)))) {
        return std::nullopt;
      }
      return AllowedScsiCommand{Out, length, true};
    }
    case kScsiSanitize:
      if (Same(cdb, SanitizeCdb(kSanitizeOverwrite, kSanitizeOverwriteParameterLength))) {
        return AllowedScsiCommand{Out, kSanitizeOverwriteParameterLength, true};
      }
      if (Same(cdb, SanitizeCdb(kSanitizeBlockErase, 0)) || Same(cdb, SanitizeCdb(kSanitizeCryptoErase, 0))) {
        return AllowedScsiCommand{None, 0, true};
      }
      return std::nullopt;
    case kScsiFormatUnit:
      if (Same(cdb, FormatUnitCdb())) return AllowedScsiCommand{Out, kFormatUnitParameterLength, true};
      return std::nullopt;
    default: return std::nullopt;
  }
}

bool AllowedScsiParameters(std::span<const uint8_t> cdb, std::span<const uint8_t> parameters, uint32_t blockIoSize) {
  const auto allowed = AllowedScsiCdb(cdb, blockIoSize);
  if (!allowed || allowed->transfer != ScsiTransfer::Out || parameters.size() != allowed->length) return false;
  switch (cdb[0]) {
    case kScsiWrite16: return true;  // the blocks' own contents
    case kScsiSanitize: return std::ranges::equal(parameters, SanitizeOverwriteZerosParameters());
    case kScsiFormatUnit: return std::ranges::equal(parameters, FormatUnitParameters());
    case kScsiModeSelect10:
      // The mode parameter header as MODE SELECT takes it: data length 0, one
      // short block descriptor of 8 bytes.
      return parameters[0] == 0 && parameters[1] == 0 && Be16(parameters, 6) == 8;
    default: return false;
  }
}

std::array<uint8_t, 18> FixedSense(uint8_t key, uint8_t asc, uint8_t ascq, std::optional<uint16_t> progress) {
  std::array<uint8_t, 18> sense{};
  sense[0] = 0x70;
  sense[2] = key & 0x0F;
  sense[7] = 10;  // additional sense length
  sense[12] = asc;
  sense[13] = ascq;
  if (progress) {
    sense[15] = 0x80;  // SKSV
    sense[16] = static_cast<uint8_t>(*progress >> 8);
    sense[17] = static_cast<uint8_t>(*progress);
  }
  return sense;
}

}  // namespace bramlex::platform
