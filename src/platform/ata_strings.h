#pragma once
// The text fields of ATA IDENTIFY data. They hold two characters a 16-bit
// word, the first in the word's high byte: read byte by byte from the
// little-endian block, every pair of characters stands exchanged.

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace bramlex::platform {

// `text` with the two characters of every pair exchanged; an odd last one
// stays. Exchanging twice gives the text back.
template <typename Text>
Text SwapCharacterPairs(Text text) {
  for (decltype(text.size()) i = 0; i + 1 < text.size(); i += 2) std::swap(text[i], text[i + 1]);
  return text;
}

// The field of `wordCount` words from word `firstWord` of the 512-byte block,
// in reading order, with every character of code 32 or less cut from both
// ends (TrimLowCodes); those inside, code 0 included, stay.
QByteArray IdentifyText(std::span<const uint8_t> block, std::size_t firstWord, std::size_t wordCount);

}  // namespace bramlex::platform
