#pragma once
// The surface scan: reads a disk block by block through a handle opened for
// reading only, times every read and sorts the blocks into read classes. It
// writes nothing, claims nothing and takes no volume out of use, so it may
// run while the disk is mounted. A block that fails with a media error is
// read again in halves, down to the sector, within a budget of failed reads
// (block_rewrite.h), so that the unreadable sectors are named exactly.

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "format/monotonic_clock.h"
#include "format/read_classes.h"
#include "format/run_result.h"
#include "format/surface_map.h"
#include "platform/platform.h"

namespace bramlex::format {

inline constexpr int64_t kDefaultScanBlockSectors = 256;
inline constexpr int64_t kLargestScanBlockBytes = 33'554'432;
// Failed reads a scan may spend on narrowing unreadable blocks down to their
// sectors; what is left after that is counted unreadable as it failed.
inline constexpr int kNarrowingRetries = 4'096;
// How many of the slowest readable blocks the result keeps.
inline constexpr std::size_t kSlowestKept = 10;

struct ScanSettings {
  int64_t firstLba = 0;
  std::optional<int64_t> lastLba;  // included; none: the disk's last sector
  int64_t blockSectors = kDefaultScanBlockSectors;
};

// Why `settings` cannot scan a disk of `sectors` sectors of `sectorSize`
// bytes, in the user's words; empty when they can.
QString ScanSettingsError(const ScanSettings& settings, int64_t sectors, int64_t sectorSize);

struct SlowBlock {
  int64_t firstLba = 0;
  int64_t sectors = 0;
  int64_t ms = 0;
  bool operator==(const SlowBlock&) const = default;
};

enum class ScanEnd { Completed, Stopped, DeviceGone };

struct ScanResult {
  int64_t sectorSize = 0;
  int64_t firstLba = 0;
  int64_t lastLba = 0;
  int64_t blockSectors = 0;
  int64_t blocksTotal = 0;
  int64_t blocksScanned = 0;
  std::array<int64_t, kReadClassCount> classBlocks{};
  std::vector<SlowBlock> slowest;       // slowest first
  std::vector<FailedRange> unreadable;  // in order, joined where they touch
  int64_t unreadableSectors = 0;
  SurfaceMap map;
  int64_t elapsedMs = 0;
  ScanEnd end = ScanEnd::Completed;
  int64_t endLba = 0;  // the first sector not scanned when the scan ended early
  QDateTime finished;  // the local time the scan ended

  std::optional<int64_t> FirstUnreadableLba() const {
    return unreadable.empty() ? std::nullopt : std::optional<int64_t>(unreadable.front().firstLba);
  }
};

struct ScanProgress {
  int64_t blocksDone = 0;
  int64_t blocksTotal = 0;
  int64_t nextLba = 0;  // where the next block starts
  int64_t elapsedMs = 0;
  int64_t leftMs = -1;  // -1 while unknown
};

// What a scan needs of the place it runs in.
class ScanView {
 public:
  virtual ~ScanView() = default;
  // Makes one device request; a window runs it on a thread of its own.
  virtual void AwaitDevice(const std::function<void()>& request) { request(); }
  virtual bool StopRequested() const = 0;
  // Block `block` has been read in `ms` (or found unreadable).
  virtual void BlockScanned(int64_t block, ReadClass readClass, int64_t ms) = 0;
  virtual void ShowProgress(const ScanProgress& progress) = 0;
};

// Scans `settings`' range of a disk of `sectorSize`-byte sectors through
// `handle`, which must be open for reading. The settings must be valid
// (ScanSettingsError empty).
ScanResult ScanSurface(platform::Platform& platform, platform::Handle handle, int64_t sectors, int64_t sectorSize,
                       const ScanSettings& settings, ScanView& view, const MonotonicClock& clock);

}  // namespace bramlex::format
