#pragma once
// The proof of a drive erase: a sample of sectors spread over the whole disk,
// with its first and last MiB, read and hashed before the erase and read
// again after it, each sector judged as the method leaves it.

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "erase/erase_method.h"
#include "erase/erase_result.h"
#include "platform/platform.h"

namespace bramlex::erase {

inline constexpr int kDefaultVerifySample = 1000;

// The sectors of the sample, in increasing order without repeats: `count`
// spread evenly from the first to the last, and every sector of the first
// and the last MiB.
std::vector<int64_t> SampleSectors(int64_t sectors, int64_t sectorSize, int count);

struct SampledSector {
  int64_t lba = 0;
  bool readable = false;
  QByteArray hash;  // SHA-256 of its bytes before the erase
  bool uniform = false;
};

// Reads the sample; each read goes through `await` (the view's device request).
using AwaitRequest = std::function<void(const std::function<void()>&)>;
std::vector<SampledSector> ReadSample(platform::Platform& platform, platform::Handle device, int64_t sectorSize,
                                      const std::vector<int64_t>& lbas, const AwaitRequest& await);

// Reads the sample again and judges every sector by `kind`. A sector that
// held one byte value before counts as changed-enough for a crypto erase
// when it still holds one (a deallocated sector reads so).
ProofResult CheckSample(platform::Platform& platform, platform::Handle device, int64_t sectorSize,
                        const std::vector<SampledSector>& before, ProofKind kind, const AwaitRequest& await);

}  // namespace bramlex::erase
