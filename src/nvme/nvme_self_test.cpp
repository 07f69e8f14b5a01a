#include "nvme/nvme_self_test.h"

namespace bramlex::nvme {
namespace {

constexpr size_t kResultsAt = 4;
constexpr size_t kResultSize = 28;
constexpr size_t kResults = 20;
constexpr uint8_t kUnusedEntry = 0xF;
constexpr uint8_t kFailingLbaValid = 0x02;

uint64_t Little64(const NvmeSelfTestBlock& block, size_t at) {
  uint64_t value = 0;
  for (size_t b = 8; b-- > 0;) value = value << 8 | block[at + b];
  return value;
}

}  // namespace

NvmeSelfTestLog DecodeNvmeSelfTestLog(const NvmeSelfTestBlock& block) {
  NvmeSelfTestLog log;
  log.runningCode = block[0] & 0x0F;
  log.completionPercent = block[1] & 0x7F;
  for (size_t i = 0; i < kResults; ++i) {
    const size_t at = kResultsAt + i * kResultSize;
    const uint8_t result = block[at] & 0x0F;
    if (result == kUnusedEntry) continue;
    const uint8_t code = static_cast<uint8_t>(block[at] >> 4);
    // A zeroed entry was never written (a drive that fills unused entries with 0Fh says so; others leave zeros).
    if (code == 0) continue;
    NvmeSelfTestResult entry{code, result, Little64(block, at + 4), std::nullopt};
    if (block[at + 2] & kFailingLbaValid) entry.failingLba = Little64(block, at + 16);
    log.results.push_back(entry);
  }
  return log;
}

}  // namespace bramlex::nvme
