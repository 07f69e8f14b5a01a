#pragma once
// A block whose write failed with a media error is written again in halves,
// and each half that fails in halves again, down to single sectors: every
// sector that can be written is written, and only the sectors that really
// fail remain. A dying disk can make every rewrite fail, so a run spends at
// most kMaxFailedRewrites rewrites that fail; after that, and once a stop is
// requested, what is left of a failing block is counted failed unretried.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "format/device_requests.h"
#include "format/run_result.h"

namespace bramlex::format {

inline constexpr int kMaxFailedRewrites = 256;

// What a run may still spend on failing sectors.
struct RewriteBudget {
  int failedRewritesLeft = kMaxFailedRewrites;
};

struct BlockRewrite {
  int64_t bytesWritten = 0;
  std::vector<FailedRange> failed;    // in order, adjacent sectors joined
  std::optional<int64_t> vanishedAt;  // offset of the rewrite that found the device gone
  uint32_t vanishedError = 0;
};

// Writes bytes [begin, end) of the device, which failed as a whole with the
// media error `error`, from `zeros` again as told above. The rewrites that
// fail with a code that is no media error are not split further; one that
// finds the device gone ends the rewriting.
BlockRewrite RewriteInHalves(DeviceRequests& device, const uint8_t* zeros, int64_t begin, int64_t end, uint32_t error,
                             int64_t sectorSize, RewriteBudget& budget, const std::function<bool()>& stopRequested);

}  // namespace bramlex::format
