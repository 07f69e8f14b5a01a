#pragma once
// A simulated SCSI or SAS disk behind the SCSI pass-through request
// (IOCTL_SCSI_PASS_THROUGH_DIRECT): it answers the commands the program sends
// (platform/scsi_commands.h) as a disk does — INQUIRY with its vital product
// data, READ CAPACITY (16), LOG SENSE with the pages of its health, REQUEST
// SENSE with the progress of what it is doing, REPORT SUPPORTED OPERATION
// CODES, background self-tests, MODE SENSE / SELECT of the block descriptor,
// FORMAT UNIT and SANITIZE; on a disk of 520- or 528-byte blocks READ (16),
// WRITE (16) (the drive's medium, faults and claim as WriteFile and ReadFile
// have them, failures as MEDIUM ERROR) and SYNCHRONIZE CACHE, on any other
// READ (16) of one block the same way — and refuses
// every other command with ILLEGAL REQUEST. Long operations move on with the
// machine's clock (Sleep).

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/sim/sim_erase.h"
#include "platform/sim/sim_machine.h"

namespace bramlex::platform::sim {

// One error counter page (write, read, verify): the corrected errors, the
// uncorrected ones and the bytes processed.
struct SimScsiErrorCounters {
  uint64_t corrected = 0;
  uint64_t uncorrected = 0;
  uint64_t bytesProcessed = 0;
};

struct SimScsiSelfTest {
  uint8_t code = 1;    // 1 background short, 2 background extended
  uint8_t result = 0;  // 0 passed, 1 aborted by the host, 7 a read failed, 0xF in progress
  uint16_t powerOnHours = 0;
  uint64_t failingLba = 0xFFFFFFFFFFFFFFFF;
  uint8_t senseKey = 0, asc = 0, ascq = 0;
};

struct SimScsiDevice {
  // Identity (standard INQUIRY, VPD pages, READ CAPACITY (16)).
  QByteArray vendor = "SEAGATE", product = "ST600MM0006", revision = "B001", serial = "S0M00001";
  uint64_t wwn = 0x5000C50012345678;         // NAA 5 logical unit name
  uint64_t targetPort = 0x5000C50012345679;  // the SAS target port; 0: none
  uint8_t physicalBlockExponent = 0;         // logical blocks per physical block, as a power of 2
  uint8_t protectionType = 0;                // 0: none; 1 to 3: formatted with protection information of that type
  uint16_t rotationRate = 10000;             // rpm; 1: not rotating (solid state); 0: not reported
  uint8_t formFactor = 2;                    // 1: 5.25", 2: 3.5", 3: 2.5", 4: 1.8"
  uint32_t powerOnHours = 12000;

  // Health (LOG SENSE); none: the page is not supported.
  std::optional<std::pair<uint8_t, uint8_t>> informationalException{std::pair<uint8_t, uint8_t>{0, 0}};  // ASC, ASCQ
  std::optional<uint8_t> temperature = 35, referenceTemperature = 60;
  std::optional<uint32_t> startStopCycles = 100, specifiedStartStopCycles = 50000;
  std::optional<uint32_t> loadUnloadCycles, specifiedLoadUnloadCycles;
  std::optional<SimScsiErrorCounters> writeErrors = SimScsiErrorCounters{}, readErrors = SimScsiErrorCounters{},
                                      verifyErrors = SimScsiErrorCounters{};
  std::optional<uint8_t> percentageUsed;              // the solid-state media page
  std::optional<uint32_t> backgroundScanDefects = 0;  // medium errors the background scan logged

  // Self-tests: newest first. A started test runs for `selfTestSeconds` of
  // the machine's clock (the extended one ten times as long), or goes half of
  // the way at each whole read of the self-test results page, and ends with
  // `selfTestResult` (0: passed; 7: a read failed at `selfTestFailingLba`).
  std::vector<SimScsiSelfTest> selfTests;
  bool selfTestsSupported = true;
  uint32_t selfTestSeconds = 60;
  uint8_t selfTestResult = 0;
  uint64_t selfTestFailingLba = 0;

  // The drive's own erase: SANITIZE of the kinds `erase` offers, FORMAT UNIT
  // when `formatUnit`, both listed by REPORT SUPPORTED OPERATION CODES when
  // `reportsOpcodes`. A format runs for `formatSeconds` and leaves zeros and
  // the block size a MODE SELECT asked for; `formatFails` makes it fail.
  std::shared_ptr<SimEraseDrive> erase;
  bool formatUnit = true;
  bool reportsOpcodes = true;
  uint32_t formatSeconds = 30;
  bool formatFails = false;

  // State.
  uint8_t runningTest = 0;  // 0: none
  int64_t testStartedMs = 0;
  int testReads = 0;                         // whole reads of the results page while the test runs
  std::optional<uint32_t> pendingBlockSize;  // from MODE SELECT, for the next FORMAT UNIT
  std::optional<int64_t> formatStartedMs;    // a format is running
  bool formatFailed = false;                 // the last format failed: the medium is unusable
};

// Answers IOCTL_SCSI_PASS_THROUGH_DIRECT for `device` on drive `driveNumber`
// of `machine`, and holds the drive's reads and writes back while it formats
// or sanitizes; SANITIZE, FORMAT UNIT and MODE SELECT change the drive only
// under the handle's claim (else ERROR_ACCESS_DENIED).
IoctlHandler ScsiDriveHandler(SimMachine& machine, uint32_t driveNumber, const std::shared_ptr<SimScsiDevice>& device);

}  // namespace bramlex::platform::sim
