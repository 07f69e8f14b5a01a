#include "ata/ata_transport.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/ata_commands.h"
#include "platform/win_structs.h"

namespace bramlex::ata {
namespace {

using platform::DriveHeadValue;
using platform::Handle;
using platform::kAtaCommandIdentify;
using platform::kAtaCommandReadNativeMax;
using platform::kAtaCommandReadNativeMaxExt;
using platform::kAtaCommandSmart;
using platform::kAtaStatusDeviceFault;
using platform::kAtaStatusErr;
using platform::kDeviceLba;
using platform::kDeviceSlave;
using platform::kSmartCylHigh;
using platform::kSmartCylLow;
using platform::kSmartDisableOperations;
using platform::kSmartEnableOperations;
using platform::kSmartExecuteOfflineImmediate;
using platform::kSmartReadData;
using platform::kSmartReadLog;
using platform::kSmartReadThresholds;
using platform::kSmartReturnStatus;
using platform::Platform;
using platform::ReadLayout;
using platform::WriteLayout;

// Reply room of the S.M.A.R.T. requests: 527 bytes for the commands without
// data, 1039 for those with a data block (its 512 bytes on top).
constexpr uint32_t kNonDataReplySize = 527;
constexpr uint32_t kDataReplySize = kNonDataReplySize + platform::kAtaDataSize;
static_assert(kDataReplySize == 1039);
// Reply room of the capability probe.
constexpr uint32_t kVersionReplySize = 28;
// The IDENTIFY request through SMART_RCV_DRIVE_DATA passes the whole
// SENDCMDINPARAMS and takes back its head and the data block.
constexpr uint32_t kIdentifyRequestSize = sizeof(platform::SENDCMDINPARAMS);
static_assert(kIdentifyRequestSize == 33);
constexpr uint32_t kIdentifyReplySize = platform::kSendCmdOutWithData;
constexpr uint32_t kIdentifyDataOffset = offsetof(platform::SENDCMDOUTPARAMS, bBuffer);

// The request handed to the port driver for an IDENTIFY through the miniport
// interface; the same block receives the reply.
#pragma pack(push, 1)
struct MiniportIdentifyBlock {
  platform::SRB_IO_CONTROL control;
  platform::SENDCMDINPARAMS command;
  uint8_t replyRoom[platform::kAtaDataSize - 1];
};
#pragma pack(pop)
static_assert(sizeof(MiniportIdentifyBlock) == platform::kMiniportIdentifyBlockSize);
static_assert(offsetof(MiniportIdentifyBlock, command) == 28);
static_assert(offsetof(MiniportIdentifyBlock, replyRoom) == 61);

constexpr uint32_t kMiniportTimeoutSeconds = 120;
constexpr uint32_t kPassThroughTimeoutSeconds = 10;

platform::SENDCMDINPARAMS CommandParameters(const AtaRegisters& registers, uint32_t bufferSize, uint8_t driveNumber) {
  platform::SENDCMDINPARAMS in{};
  in.cBufferSize = bufferSize;
  in.irDriveRegs.bFeaturesReg = registers.features;
  in.irDriveRegs.bSectorCountReg = registers.sectorCount;
  in.irDriveRegs.bSectorNumberReg = registers.sectorNumber;
  in.irDriveRegs.bCylLowReg = registers.cylLow;
  in.irDriveRegs.bCylHighReg = registers.cylHigh;
  in.irDriveRegs.bDriveHeadReg = registers.driveHead;
  in.irDriveRegs.bCommandReg = registers.command;
  in.irDriveRegs.bReserved = 0;
  in.bDriveNumber = driveNumber;
  return in;
}

// One S.M.A.R.T. data-in request; the data are the last 512 bytes the driver
// reports as returned.
bool SmartDataRequest(Platform& platform, Handle device, uint32_t controlCode, uint8_t slave,
                      const AtaRegisters& registers, AtaDataBlock& data) {
  const auto in = CommandParameters(registers, platform::kAtaDataSize, slave);
  std::array<uint8_t, kDataReplySize> out{};
  uint32_t returned = 0;
  if (!platform.DeviceIoControl(device, controlCode, &in, platform::kSendCmdInSizeWithoutBuffer, out.data(),
                                kDataReplySize, &returned)) {
    return false;
  }
  // A count beyond the reply room cannot name bytes of the reply.
  if (returned < platform::kAtaDataSize || returned > kDataReplySize) return false;
  std::copy_n(out.begin() + (returned - platform::kAtaDataSize), platform::kAtaDataSize, data.begin());
  return true;
}

bool IdentifyThroughSmartInterface(Platform& platform, Handle device, uint8_t slave, AtaDataBlock& data) {
  std::array<uint8_t, kVersionReplySize> version{};
  uint32_t returned = 0;
  if (!platform.DeviceIoControl(device, platform::SMART_GET_VERSION, nullptr, 0, version.data(), kVersionReplySize,
                                &returned)) {
    return false;
  }
  // The drive number stays 0: the device is chosen by the drive/head register.
  const auto in = CommandParameters(IdentifyRegisters(slave), platform::kAtaDataSize, 0);
  std::array<uint8_t, kIdentifyReplySize> out{};
  if (!platform.DeviceIoControl(device, platform::SMART_RCV_DRIVE_DATA, &in, kIdentifyRequestSize, out.data(),
                                kIdentifyReplySize, &returned)) {
    return false;
  }
  std::copy_n(out.begin() + kIdentifyDataOffset, platform::kAtaDataSize, data.begin());
  return true;
}

bool IdentifyThroughMiniport(Platform& platform, Handle device, uint8_t slave, AtaDataBlock& data) {
  MiniportIdentifyBlock request{};
  request.control.HeaderLength = sizeof(platform::SRB_IO_CONTROL);
  std::memcpy(request.control.Signature, "SCSIDISK", sizeof request.control.Signature);
  request.control.Timeout = kMiniportTimeoutSeconds;
  request.control.ControlCode = platform::IOCTL_SCSI_MINIPORT_IDENTIFY;
  request.control.ReturnCode = 0;
  request.control.Length = sizeof(MiniportIdentifyBlock) - sizeof(platform::SRB_IO_CONTROL);
  request.command = CommandParameters(IdentifyRegisters(slave), platform::kAtaDataSize, slave);

  std::array<uint8_t, sizeof(MiniportIdentifyBlock)> block{};
  WriteLayout(std::span<uint8_t>(block), request);
  uint32_t returned = 0;
  if (!platform.DeviceIoControl(device, platform::IOCTL_SCSI_MINIPORT, block.data(), block.size(), block.data(),
                                block.size(), &returned)) {
    return false;
  }
  if (returned < platform::kMiniportIdentifyMinimumReply) return false;
  std::copy_n(block.begin() + platform::kMiniportIdentifyDataOffset, platform::kAtaDataSize, data.begin());
  return true;
}

// The 24 address bits of a task file: LBA low, mid and high.
int64_t AddressBytes(const platform::IDEREGS& file) {
  return static_cast<int64_t>(file.bSectorNumberReg) | static_cast<int64_t>(file.bCylLowReg) << 8 |
         static_cast<int64_t>(file.bCylHighReg) << 16;
}

}  // namespace

AtaRegisters SmartRegisters(uint8_t feature, uint8_t slave) {
  return AtaRegisters{feature, 1, 1, kSmartCylLow, kSmartCylHigh, DriveHeadValue(slave), kAtaCommandSmart};
}

AtaRegisters IdentifyRegisters(uint8_t slave) {
  return AtaRegisters{0, 1, 1, 0, 0, DriveHeadValue(slave), kAtaCommandIdentify};
}

bool SmartNonDataCommand(Platform& platform, Handle device, uint8_t slave, const AtaRegisters& registers) {
  const auto in = CommandParameters(registers, 0, slave);
  std::array<uint8_t, kNonDataReplySize> out{};
  uint32_t returned = 0;
  return platform.DeviceIoControl(device, platform::SMART_SEND_DRIVE_COMMAND, &in,
                                  platform::kSendCmdInSizeWithoutBuffer, out.data(), kNonDataReplySize, &returned);
}

bool SmartReceiveData(Platform& platform, Handle device, uint8_t slave, const AtaRegisters& registers,
                      AtaDataBlock& data) {
  return SmartDataRequest(platform, device, platform::SMART_RCV_DRIVE_DATA, slave, registers, data);
}

bool SmartSendDataCommand(Platform& platform, Handle device, uint8_t slave, const AtaRegisters& registers,
                          AtaDataBlock& data) {
  return SmartDataRequest(platform, device, platform::SMART_SEND_DRIVE_COMMAND, slave, registers, data);
}

bool SmartEnableOperations(Platform& platform, Handle device, uint8_t slave) {
  return SmartNonDataCommand(platform, device, slave, SmartRegisters(kSmartEnableOperations, slave));
}

bool SmartDisableOperations(Platform& platform, Handle device, uint8_t slave) {
  return SmartNonDataCommand(platform, device, slave, SmartRegisters(kSmartDisableOperations, slave));
}

bool SmartReadAttributes(Platform& platform, Handle device, uint8_t slave, AtaDataBlock& data) {
  const AtaRegisters registers = SmartRegisters(kSmartReadData, slave);
  if (SmartReceiveData(platform, device, slave, registers, data)) return true;
  return SmartSendDataCommand(platform, device, slave, registers, data);
}

bool AtaIdentifyDevice(Platform& platform, Handle device, uint8_t slave, AtaDataBlock& data) {
  if (IdentifyThroughSmartInterface(platform, device, slave, data)) return true;
  return IdentifyThroughMiniport(platform, device, slave, data);
}

bool SmartReadThresholds(Platform& platform, Handle device, uint8_t slave, AtaDataBlock& data) {
  const AtaRegisters registers = SmartRegisters(kSmartReadThresholds, slave);
  if (SmartReceiveData(platform, device, slave, registers, data)) return true;
  return SmartSendDataCommand(platform, device, slave, registers, data);
}

// The driver returns the registers the command left in the data part of the
// reply, where a data block would stand.
std::optional<bool> SmartThresholdExceeded(Platform& platform, Handle device, uint8_t slave) {
  const auto in = CommandParameters(SmartRegisters(kSmartReturnStatus, slave), sizeof(platform::IDEREGS), slave);
  std::array<uint8_t, kNonDataReplySize> out{};
  uint32_t returned = 0;
  if (!platform.DeviceIoControl(device, platform::SMART_SEND_DRIVE_COMMAND, &in, platform::kSendCmdInSizeWithoutBuffer,
                                out.data(), kNonDataReplySize, &returned) ||
      returned < kIdentifyDataOffset + sizeof(platform::IDEREGS) || returned > kNonDataReplySize) {
    return std::nullopt;
  }
  const auto registers = ReadLayout<platform::IDEREGS>(std::span<const uint8_t>(out), kIdentifyDataOffset);
  if (registers.bCylLowReg == kSmartCylLow && registers.bCylHighReg == kSmartCylHigh) return false;
  if (registers.bCylLowReg == platform::kSmartExceededCylLow &&
      registers.bCylHighReg == platform::kSmartExceededCylHigh)
    return true;
  return std::nullopt;
}

bool SmartReadSelfTestLog(Platform& platform, Handle device, uint8_t slave, AtaDataBlock& data) {
  AtaRegisters registers = SmartRegisters(kSmartReadLog, slave);
  registers.sectorNumber = platform::kSmartSelfTestLogAddress;
  return SmartReceiveData(platform, device, slave, registers, data);
}

bool SmartExecuteSelfTest(Platform& platform, Handle device, uint8_t slave, uint8_t routine) {
  AtaRegisters registers = SmartRegisters(kSmartExecuteOfflineImmediate, slave);
  registers.sectorNumber = routine;
  const auto in = CommandParameters(registers, 0, slave);
  std::array<uint8_t, kNonDataReplySize> out{};
  uint32_t returned = 0;
  if (!platform.DeviceIoControl(device, platform::SMART_SEND_DRIVE_COMMAND, &in, platform::kSendCmdInSizeWithoutBuffer,
                                out.data(), kNonDataReplySize, &returned)) {
    return false;
  }
  // The driver completes a command the disk aborted and says so in its status.
  const auto head = ReadLayout<platform::SENDCMDOUTPARAMS>(std::span<const uint8_t>(out));
  return head.DriverStatus.bDriverError == 0 && head.DriverStatus.bIDEError == 0;
}

std::optional<int64_t> ReadNativeMaxAddress(Platform& platform, Handle device, uint8_t slave, bool lba48) {
  platform::ATA_PASS_THROUGH_EX request{};
  request.Length = sizeof request;
  request.AtaFlags =
      static_cast<uint16_t>(platform::ATA_FLAGS_DRDY_REQUIRED | (lba48 ? platform::ATA_FLAGS_48BIT_COMMAND : 0));
  request.TimeOutValue = kPassThroughTimeoutSeconds;
  request.DataBufferOffset = sizeof request;
  request.CurrentTaskFile.bDriveHeadReg = static_cast<uint8_t>(kDeviceLba | (slave ? kDeviceSlave : 0));
  request.CurrentTaskFile.bCommandReg = lba48 ? kAtaCommandReadNativeMaxExt : kAtaCommandReadNativeMax;

  const auto in = platform::LayoutBytes(request);
  std::array<uint8_t, sizeof(platform::ATA_PASS_THROUGH_EX)> out{};
  uint32_t returned = 0;
  if (!platform.DeviceIoControl(device, platform::IOCTL_ATA_PASS_THROUGH, in.data(), in.size(), out.data(), out.size(),
                                &returned) ||
      returned < out.size()) {
    return std::nullopt;
  }
  const auto reply = ReadLayout<platform::ATA_PASS_THROUGH_EX>(out);
  if (reply.CurrentTaskFile.bCommandReg & (kAtaStatusErr | kAtaStatusDeviceFault)) return std::nullopt;
  if (lba48) return AddressBytes(reply.PreviousTaskFile) << 24 | AddressBytes(reply.CurrentTaskFile);
  return static_cast<int64_t>(reply.CurrentTaskFile.bDriveHeadReg & 0x0F) << 24 | AddressBytes(reply.CurrentTaskFile);
}

}  // namespace bramlex::ata
