#include "nvme/nvme_identify_decoder.h"

#include <algorithm>

#include "platform/text_trim.h"
#include "platform/win_structs.h"

namespace bramlex::nvme {
namespace {

using platform::NVME_IDENTIFY_CONTROLLER_DATA;
using platform::NVME_IDENTIFY_NAMESPACE_DATA;

// NVMe text fields are ASCII padded with blanks; any byte is taken as the
// character of the same value.
template <std::size_t N>
QString Text(const uint8_t (&field)[N]) {
  return platform::TrimLowCodes(QString::fromLatin1(reinterpret_cast<const char*>(field), N));
}

constexpr uint16_t kOacsFormatNvm = 1u << 1;
constexpr uint32_t kSanicapCryptoErase = 1u << 0;
constexpr uint32_t kSanicapBlockErase = 1u << 1;
constexpr uint32_t kSanicapOverwrite = 1u << 2;
constexpr uint16_t kOncsDatasetManagement = 1u << 2;
constexpr uint16_t kOncsWriteZeroes = 1u << 3;
constexpr uint8_t kVwcPresent = 1u << 0;

constexpr uint8_t kSmallestBlockPower = 9;
constexpr uint8_t kLargestBlockPower = 31;

}  // namespace

NvmeController DecodeNvmeController(const NvmeIdentifyBlock& data) {
  const auto id = platform::ReadLayout<NVME_IDENTIFY_CONTROLLER_DATA>(data);
  NvmeController c;
  c.model = Text(id.MN);
  c.serial = Text(id.SN);
  c.firmware = Text(id.FR);
  c.pciVendor = id.VID;
  c.pciSubsystemVendor = id.SSVID;
  c.controllerId = id.CNTLID;
  c.versionMajor = static_cast<uint16_t>(id.VER >> 16);
  c.versionMinor = static_cast<uint8_t>(id.VER >> 8);
  c.versionTertiary = static_cast<uint8_t>(id.VER);
  c.mdts = id.MDTS;
  c.namespaceCount = id.NN;
  c.totalCapacity = WideNumber::FromLittleEndian(id.TNVMCAP);
  c.formatNvm = (id.OACS & kOacsFormatNvm) != 0;
  c.sanitizeCrypto = (id.SANICAP & kSanicapCryptoErase) != 0;
  c.sanitizeBlock = (id.SANICAP & kSanicapBlockErase) != 0;
  c.sanitizeOverwrite = (id.SANICAP & kSanicapOverwrite) != 0;
  c.deallocate = (id.ONCS & kOncsDatasetManagement) != 0;
  c.writeZeroes = (id.ONCS & kOncsWriteZeroes) != 0;
  c.volatileWriteCache = (id.VWC & kVwcPresent) != 0;
  c.warningTemperature = id.WCTEMP;
  c.criticalTemperature = id.CCTEMP;
  return c;
}

NvmeNamespace DecodeNvmeNamespace(const NvmeIdentifyBlock& data) {
  const auto id = platform::ReadLayout<NVME_IDENTIFY_NAMESPACE_DATA>(data);
  NvmeNamespace ns;
  ns.size = id.NSZE;
  ns.capacity = id.NCAP;
  ns.used = id.NUSE;
  const std::size_t count = std::min<std::size_t>(std::size_t{id.NLBAF} + 1, platform::kNvmeLbaFormatCount);
  // Beyond 16 formats, bits 6:5 of FLBAS carry the upper two bits of the index.
  ns.formattedIndex = id.FLBAS & 0x0Fu;
  if (count > 16) ns.formattedIndex |= ((id.FLBAS >> 5) & 0x03u) << 4;
  if ((id.DLFEAT & 0x07u) == 1) ns.deallocatedReads = uint8_t{0x00};
  if ((id.DLFEAT & 0x07u) == 2) ns.deallocatedReads = uint8_t{0xFF};
  for (std::size_t i = 0; i < count; ++i) {
    const platform::NVME_LBA_FORMAT& f = id.LBAF[i];
    ns.formats.push_back({static_cast<uint32_t>(i), f.MS, f.LBADS, static_cast<uint8_t>(f.RP & 0x03u)});
  }
  return ns;
}

const NvmeLbaFormat* NvmeNamespace::Formatted() const {
  return formattedIndex < formats.size() ? &formats[formattedIndex] : nullptr;
}

uint64_t LbaFormatBytes(const NvmeLbaFormat& format) {
  if (format.sizePower < kSmallestBlockPower || format.sizePower > kLargestBlockPower) return 0;
  return uint64_t{1} << format.sizePower;
}

}  // namespace bramlex::nvme
