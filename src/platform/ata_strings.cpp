#include "platform/ata_strings.h"

#include "platform/text_trim.h"

namespace bramlex::platform {

QByteArray IdentifyText(std::span<const uint8_t> block, std::size_t firstWord, std::size_t wordCount) {
  const std::span<const uint8_t> field = block.subspan(2 * firstWord, 2 * wordCount);
  return TrimLowCodes(SwapCharacterPairs(
      QByteArray(reinterpret_cast<const char*>(field.data()), static_cast<qsizetype>(field.size()))));
}

}  // namespace bramlex::platform
