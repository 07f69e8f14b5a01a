#pragma once
// The ATA commands the program and its backends send or answer, and the
// register values that go with them: command codes, the S.M.A.R.T.
// sub-commands and their signature, device selection, and the status and
// error bits of a reply.

#include <cstdint>

namespace bramlex::platform {

// Command register.
inline constexpr uint8_t kAtaCommandIdentify = 0xEC;          // IDENTIFY DEVICE
inline constexpr uint8_t kAtaCommandSmart = 0xB0;             // S.M.A.R.T., sub-command in the features register
inline constexpr uint8_t kAtaCommandCheckPowerMode = 0xE5;    // CHECK POWER MODE
inline constexpr uint8_t kAtaCommandReadNativeMax = 0xF8;     // READ NATIVE MAX ADDRESS (28-bit)
inline constexpr uint8_t kAtaCommandReadNativeMaxExt = 0x27;  // READ NATIVE MAX ADDRESS EXT (48-bit)

// S.M.A.R.T. sub-commands (features register).
inline constexpr uint8_t kSmartReadData = 0xD0;
inline constexpr uint8_t kSmartReadThresholds = 0xD1;
inline constexpr uint8_t kSmartAttributeAutosave = 0xD2;
inline constexpr uint8_t kSmartExecuteOfflineImmediate = 0xD4;  // the routine in the sector number register
inline constexpr uint8_t kSmartReadLog = 0xD5;                  // the log address in the sector number register
inline constexpr uint8_t kSmartEnableOperations = 0xD8;
inline constexpr uint8_t kSmartDisableOperations = 0xD9;
inline constexpr uint8_t kSmartReturnStatus = 0xDA;  // the verdict comes back in the cylinder registers
// The cylinder registers after RETURN STATUS when a threshold has been exceeded.
inline constexpr uint8_t kSmartExceededCylLow = 0xF4;
inline constexpr uint8_t kSmartExceededCylHigh = 0x2C;
// The self-test routines of EXECUTE OFF-LINE IMMEDIATE (off-line mode: the
// disk goes on serving commands while the test runs) and the abort.
inline constexpr uint8_t kSelfTestShort = 0x01;
inline constexpr uint8_t kSelfTestExtended = 0x02;
inline constexpr uint8_t kSelfTestConveyance = 0x03;
inline constexpr uint8_t kSelfTestAbort = 0x7F;
// The S.M.A.R.T. self-test log, the one log READ LOG may read.
inline constexpr uint8_t kSmartSelfTestLogAddress = 0x06;
// The signature every S.M.A.R.T. command carries in the cylinder registers.
inline constexpr uint8_t kSmartCylLow = 0x4F;
inline constexpr uint8_t kSmartCylHigh = 0xC2;

// Device (drive/head) register: 0xA0 selects the master (slave 0), 0xB0 the slave (1).
constexpr uint8_t DriveHeadValue(uint8_t slave) { return static_cast<uint8_t>(slave * 16 + 0xA0); }
// Device register of an LBA command: the LBA bit and the obsolete bits 7 and 5;
// the slave adds kDeviceSlave, a 28-bit address its top four bits.
inline constexpr uint8_t kDeviceLba = 0xE0;
inline constexpr uint8_t kDeviceSlave = 0x10;

// Status register.
inline constexpr uint8_t kAtaStatusErr = 0x01;
inline constexpr uint8_t kAtaStatusDeviceFault = 0x20;
inline constexpr uint8_t kAtaStatusReady = 0x50;  // DRDY and DSC: the command completed
inline constexpr uint8_t kAtaStatusRefused = kAtaStatusReady | kAtaStatusErr;

// Error register.
inline constexpr uint8_t kAtaErrorAborted = 0x04;

}  // namespace bramlex::platform
