#pragma once
// The Device Self-test log page (06h) of an NVMe drive: the test running now
// and the results of the last twenty, the most recent first.

#include <cstdint>
#include <optional>
#include <vector>

#include "nvme/nvme_transport.h"

namespace bramlex::nvme {

struct NvmeSelfTestResult {
  uint8_t code = 0;    // 1 short, 2 extended, 0xE vendor specific
  uint8_t result = 0;  // 0 no error, 1 aborted by the abort command ... 9 aborted by a sanitize
  uint64_t powerOnHours = 0;
  std::optional<uint64_t> failingLba;

  bool operator==(const NvmeSelfTestResult&) const = default;
};

struct NvmeSelfTestLog {
  uint8_t runningCode = 0;  // 0: no test is running
  int completionPercent = 0;
  std::vector<NvmeSelfTestResult> results;  // unused entries left out
};

NvmeSelfTestLog DecodeNvmeSelfTestLog(const NvmeSelfTestBlock& block);

}  // namespace bramlex::nvme
