#include "ata/hidden_sectors.h"

#include <algorithm>

#include "ata/ata_transport.h"
#include "ata/identify_decoder.h"

namespace bramlex::ata {

std::optional<int64_t> HiddenSectorCount(platform::Platform& platform, platform::Handle device, uint8_t slave) {
  AtaDataBlock identify{};
  if (!AtaIdentifyDevice(platform, device, slave, identify)) return std::nullopt;
  // The current maximum as the IDENTIFY decoder counts the disk's sectors; a
  // disk with the 48-bit feature set answers the EXT form.
  const T_IDE_PASSPORT passport = DecodeIdentifyData(identify);
  const bool lba48 = HasLba48FeatureSet(identify);

  const auto nativeMax = ReadNativeMaxAddress(platform, device, slave, lba48);
  if (!nativeMax) return passport.hpasupport ? std::nullopt : std::optional<int64_t>(0);
  if (passport.lbasectors == 0) return std::nullopt;  // no address count to compare with
  return std::max<int64_t>(*nativeMax + 1 - passport.lbasectors, 0);
}

}  // namespace bramlex::ata
