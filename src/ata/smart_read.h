#pragma once
// What the chosen disk says through S.M.A.R.T.: the data block, the
// thresholds, the disk's own verdict and the self-test log, read together.

#include <optional>

#include "ata/ata_transport.h"
#include "discovery/session.h"

namespace bramlex::ata {

struct AtaSmartReadings {
  std::optional<AtaDataBlock> data;         // READ DATA; none: the disk gives no S.M.A.R.T. data
  std::optional<AtaDataBlock> thresholds;   // READ THRESHOLDS
  std::optional<bool> thresholdExceeded;    // RETURN STATUS
  std::optional<AtaDataBlock> selfTestLog;  // READ LOG 06h, asked only of a disk that has self-tests
};

// Reads the chosen device's S.M.A.R.T. blocks. On an ATA disk S.M.A.R.T. is
// switched on for the reads only when the first read fails, and off again
// afterwards, so that the disk is left as it was found. The other reads follow
// only a successful READ DATA.
AtaSmartReadings ReadSmartReadings(discovery::Session& session);

// Whether the READ DATA block says the disk runs self-tests (off-line data
// collection capability, bit 4 of byte 367).
bool SelfTestSupported(const AtaDataBlock& data);

}  // namespace bramlex::ata
