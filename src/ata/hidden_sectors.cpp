#include "ata/hidden_sectors.h"

#include <algorithm>

#include "ata/ata_transport.h"

namespace bramlex::ata {
namespace {

uint16_t Word(const AtaDataBlock& block, int index) {
  return static_cast<uint16_t>(block[static_cast<size_t>(2 * index)] | block[static_cast<size_t>(2 * index + 1)] << 8);
}

bool Bit(const AtaDataBlock& block, int word, int bit) { return (Word(block, word) >> bit & 1) != 0; }

}  // namespace

std::optional<int64_t> HiddenSectorCount(platform::Platform& platform, platform::Handle device, uint8_t slave) {
  AtaDataBlock identify{};
  if (!AtaIdentifyDevice(platform, device, slave, identify)) return std::nullopt;
  // A disk with the 48-bit feature set counts its sectors in words 100 to 103
  // and answers the EXT form; any other in words 60 and 61.
  const bool lba48 = Bit(identify, 83, 10);
  int64_t currentSectors = 0;
  if (lba48) {
    for (int w = 103; w >= 100; --w) currentSectors = currentSectors << 16 | Word(identify, w);
  } else {
    currentSectors = static_cast<int64_t>(Word(identify, 61)) << 16 | Word(identify, 60);
  }
  const bool hasProtectedAreaFeature = Bit(identify, 82, 10);

  const auto nativeMax = ReadNativeMaxAddress(platform, device, slave, lba48);
  if (!nativeMax) return hasProtectedAreaFeature ? std::nullopt : std::optional<int64_t>(0);
  return std::max<int64_t>(*nativeMax + 1 - currentSectors, 0);
}

}  // namespace bramlex::ata
