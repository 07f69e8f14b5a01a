#pragma once
// The four ATA commands the program sends to the chosen disk: IDENTIFY DEVICE
// and the S.M.A.R.T. sub-commands READ DATA, ENABLE OPERATIONS and DISABLE
// OPERATIONS, carried by the storage drivers' S.M.A.R.T. and miniport requests.
// Every command reports failure only by its false result; on failure the
// caller's data block is left as it was passed.

#include <array>
#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace bramlex::ata {

using AtaDataBlock = std::array<uint8_t, 512>;

// The seven task-file registers of one command, in IDEREGS order.
struct AtaRegisters {
  uint8_t features = 0;
  uint8_t sectorCount = 0;
  uint8_t sectorNumber = 0;
  uint8_t cylLow = 0;
  uint8_t cylHigh = 0;
  uint8_t driveHead = 0;
  uint8_t command = 0;

  bool operator==(const AtaRegisters&) const = default;
};

AtaRegisters SmartRegisters(uint8_t feature, uint8_t slave);
AtaRegisters IdentifyRegisters(uint8_t slave);

// The three request forms of the S.M.A.R.T. commands.
bool SmartNonDataCommand(platform::Platform& platform, platform::Handle device, uint8_t slave,
                         const AtaRegisters& registers);
bool SmartReceiveData(platform::Platform& platform, platform::Handle device, uint8_t slave,
                      const AtaRegisters& registers, AtaDataBlock& data);
bool SmartSendDataCommand(platform::Platform& platform, platform::Handle device, uint8_t slave,
                          const AtaRegisters& registers, AtaDataBlock& data);

bool SmartEnableOperations(platform::Platform& platform, platform::Handle device, uint8_t slave);
bool SmartDisableOperations(platform::Platform& platform, platform::Handle device, uint8_t slave);
bool SmartReadAttributes(platform::Platform& platform, platform::Handle device, uint8_t slave, AtaDataBlock& data);
bool AtaIdentifyDevice(platform::Platform& platform, platform::Handle device, uint8_t slave, AtaDataBlock& data);

// S.M.A.R.T. READ THRESHOLDS, the same two attempts as READ DATA.
bool SmartReadThresholds(platform::Platform& platform, platform::Handle device, uint8_t slave, AtaDataBlock& data);
// S.M.A.R.T. RETURN STATUS: whether the disk says a threshold has been
// exceeded; none when it does not answer or its registers say neither.
std::optional<bool> SmartThresholdExceeded(platform::Platform& platform, platform::Handle device, uint8_t slave);
// S.M.A.R.T. READ LOG of the self-test log (address 06h), one block.
bool SmartReadSelfTestLog(platform::Platform& platform, platform::Handle device, uint8_t slave, AtaDataBlock& data);
// S.M.A.R.T. EXECUTE OFF-LINE IMMEDIATE with a self-test routine
// (platform::kSelfTestShort, Extended, Conveyance) or the abort (kSelfTestAbort).
bool SmartExecuteSelfTest(platform::Platform& platform, platform::Handle device, uint8_t slave, uint8_t routine);

// READ NATIVE MAX ADDRESS (EXT on a 48-bit disk, through the ATA pass-through
// request): the highest address the disk has, a host protected area included.
// None when the request fails or the disk refuses the command. Its counterpart
// SET MAX is never sent: the program does not change the disk's size.
std::optional<int64_t> ReadNativeMaxAddress(platform::Platform& platform, platform::Handle device, uint8_t slave,
                                            bool lba48);

}  // namespace bramlex::ata
