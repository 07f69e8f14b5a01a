#include "erase/erase_proof.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

namespace bramlex::erase {
namespace {

constexpr int64_t kMiB = 1 << 20;

struct AlignedFree {
  void operator()(uint8_t* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<uint8_t, AlignedFree>;

AlignedBuffer Allocate(int64_t size) {
  const auto rounded = static_cast<std::size_t>((size + 4095) / 4096 * 4096);
  return AlignedBuffer(static_cast<uint8_t*>(std::aligned_alloc(4096, rounded)));
}

// One sector: read through the handle, or nullopt when the read fails.
std::optional<QByteArray> ReadSector(platform::Platform& platform, platform::Handle device, int64_t sectorSize,
                                     int64_t lba, uint8_t* buffer, const AwaitRequest& await) {
  bool ok = false;
  await([&] {
    int64_t position = 0;
    uint32_t read = 0;
    ok = platform.SetFilePointerEx(device, lba * sectorSize, &position) &&
         platform.ReadFile(device, buffer, static_cast<uint32_t>(sectorSize), &read) && read == sectorSize;
  });
  if (!ok) return std::nullopt;
  return QByteArray(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(sectorSize));
}

bool Uniform(const QByteArray& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [&](char c) { return c == bytes.front(); });
}

bool Zeros(const QByteArray& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

}  // namespace

std::vector<int64_t> SampleSectors(int64_t sectors, int64_t sectorSize, int count) {
  std::set<int64_t> lbas;
  if (sectors <= 0 || sectorSize <= 0) return {};
  const int64_t edge = std::min(sectors, std::max<int64_t>(1, kMiB / sectorSize));
  for (int64_t i = 0; i < edge; ++i) {
    lbas.insert(i);
    lbas.insert(sectors - 1 - i);
  }
  for (int i = 0; i < count; ++i) {
    if (count < 2) {
      lbas.insert(0);
      continue;
    }
    // (sectors - 1) * i / (count - 1), without overflowing on the largest disks.
    const int64_t span = sectors - 1, steps = count - 1;
    lbas.insert(span / steps * i + span % steps * i / steps);
  }
  return {lbas.begin(), lbas.end()};
}

std::vector<SampledSector> ReadSample(platform::Platform& platform, platform::Handle device, int64_t sectorSize,
                                      const std::vector<int64_t>& lbas, const AwaitRequest& await) {
  const AlignedBuffer buffer = Allocate(sectorSize);
  std::vector<SampledSector> sample;
  sample.reserve(lbas.size());
  for (const int64_t lba : lbas) {
    SampledSector s{lba, false, {}, false};
    if (const auto bytes = ReadSector(platform, device, sectorSize, lba, buffer.get(), await)) {
      s.readable = true;
      s.hash = QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256);
      s.uniform = Uniform(*bytes);
    }
    sample.push_back(s);
  }
  return sample;
}

ProofResult CheckSample(platform::Platform& platform, platform::Handle device, int64_t sectorSize,
                        const std::vector<SampledSector>& before, ProofKind kind, const AwaitRequest& await) {
  const AlignedBuffer buffer = Allocate(sectorSize);
  ProofResult result;
  result.kind = kind;
  for (const SampledSector& s : before) {
    const auto bytes = ReadSector(platform, device, sectorSize, s.lba, buffer.get(), await);
    if (!bytes) {
      ++result.unreadableSectors;
      continue;
    }
    ++result.sectorsChecked;
    const bool uniform = Uniform(*bytes);
    const bool changed =
        !s.readable || QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256) != s.hash || (s.uniform && uniform);
    bool good = false;
    switch (kind) {
      case ProofKind::Zeros: good = Zeros(*bytes); break;
      case ProofKind::Uniform: good = uniform; break;
      case ProofKind::Changed: good = changed; break;
      case ProofKind::UniformOrChanged: good = uniform || changed; break;
    }
    if (!good) {
      if (result.sectorsFailed == 0) result.firstFailedLba = s.lba;
      ++result.sectorsFailed;
    }
  }
  return result;
}

}  // namespace bramlex::erase
