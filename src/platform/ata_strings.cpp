#include "platform/ata_strings.h"

namespace bramlex::platform {

QByteArray IdentifyText(std::span<const uint8_t> block, std::size_t firstWord, std::size_t wordCount) {
  const std::span<const uint8_t> field = block.subspan(2 * firstWord, 2 * wordCount);
  return TrimAtaText(SwapCharacterPairs(
      QByteArray(reinterpret_cast<const char*>(field.data()), static_cast<qsizetype>(field.size()))));
}

QByteArray TrimAtaText(const QByteArray& text) {
  const auto low = [](char c) { return static_cast<uint8_t>(c) <= 32; };
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && low(text[begin])) ++begin;
  while (end > begin && low(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

}  // namespace bramlex::platform
