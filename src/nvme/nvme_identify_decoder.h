#pragma once
// What an NVMe drive says about itself in its Identify Controller and Identify
// Namespace data. Pure functions of the blocks: they touch no device and
// cannot fail.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "nvme/nvme_transport.h"
#include "nvme/wide_number.h"

namespace bramlex::nvme {

struct NvmeController {
  QString model;     // trimmed
  QString serial;    // trimmed
  QString firmware;  // trimmed
  uint16_t pciVendor = 0;
  uint16_t pciSubsystemVendor = 0;
  uint16_t controllerId = 0;
  uint16_t versionMajor = 0;
  uint8_t versionMinor = 0;
  uint8_t versionTertiary = 0;
  uint8_t mdts = 0;  // 0: no limit
  uint32_t namespaceCount = 0;
  WideNumber totalCapacity;  // bytes; 0 when the drive does not tell
  bool formatNvm = false;
  bool sanitizeCrypto = false;
  bool sanitizeBlock = false;
  bool sanitizeOverwrite = false;
  bool writeZeroes = false;
  bool deallocate = false;
  bool volatileWriteCache = false;
  uint16_t warningTemperature = 0;   // Kelvin; 0 when not reported
  uint16_t criticalTemperature = 0;  // Kelvin; 0 when not reported

  // The drive can erase itself: sanitize of any kind, or Format NVM.
  bool HasOwnErase() const { return formatNvm || sanitizeCrypto || sanitizeBlock || sanitizeOverwrite; }
};

struct NvmeLbaFormat {
  uint32_t index = 0;
  uint16_t metadataBytes = 0;
  uint8_t sizePower = 0;  // LBADS: the block holds 2^sizePower bytes
  uint8_t relativePerformance = 0;

  bool operator==(const NvmeLbaFormat&) const = default;
};

struct NvmeNamespace {
  uint64_t size = 0;      // NSZE, in blocks
  uint64_t capacity = 0;  // NCAP, in blocks
  uint64_t used = 0;      // NUSE, in blocks
  uint32_t formattedIndex = 0;
  // What a deallocated block reads as (DLFEAT): 0x00 or 0xFF; none when not told.
  std::optional<uint8_t> deallocatedReads;
  std::vector<NvmeLbaFormat> formats;  // NLBAF + 1 entries

  // The formatted format, when the index names one of the listed formats.
  const NvmeLbaFormat* Formatted() const;
};

NvmeController DecodeNvmeController(const NvmeIdentifyBlock& data);
NvmeNamespace DecodeNvmeNamespace(const NvmeIdentifyBlock& data);

// Celsius from the Kelvin of the NVMe data, counted as the standard does (less 273).
constexpr int KelvinToCelsius(uint16_t kelvin) { return int{kelvin} - 273; }

// 2^sizePower bytes, or 0 where that is no block size (below 512 bytes or beyond 2 GiB).
uint64_t LbaFormatBytes(const NvmeLbaFormat& format);

}  // namespace bramlex::nvme
