#pragma once
// Builds IDENTIFY DEVICE blocks word by word for the tests.

#include <string>

#include "ata/ata_transport.h"

namespace bramlex::ata::testing {

struct IdentifyWords {
  AtaDataBlock block{};

  IdentifyWords& Set(size_t word, uint16_t value) {
    block[2 * word] = static_cast<uint8_t>(value & 0xFF);
    block[2 * word + 1] = static_cast<uint8_t>(value >> 8);
    return *this;
  }
  // A text field as the device stores it: the two characters of each word swapped.
  IdentifyWords& Text(size_t firstWord, size_t words, const std::string& text) {
    std::string padded = text;
    padded.resize(2 * words, ' ');
    for (size_t i = 0; i < words; ++i) {
      block[2 * (firstWord + i)] = static_cast<uint8_t>(padded[2 * i + 1]);
      block[2 * (firstWord + i) + 1] = static_cast<uint8_t>(padded[2 * i]);
    }
    return *this;
  }
};

}  // namespace bramlex::ata::testing
