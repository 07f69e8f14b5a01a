#pragma once
// Builds IDENTIFY DEVICE blocks word by word for the tests.

#include <string>

#include "ata/ata_transport.h"

namespace bramlex::ata::testing {

struct IdentifyWords {
  AtaDataBlock block{};

  IdentifyWords& Set(int word, uint16_t value) {
    block[2 * word] = value & 0xFF;
    block[2 * word + 1] = value >> 8;
    return *this;
  }
  // A text field as the device stores it: the two characters of each word swapped.
  IdentifyWords& Text(int firstWord, int words, const std::string& text) {
    std::string padded = text;
    padded.resize(2 * words, ' ');
    for (int i = 0; i < words; ++i) {
      block[2 * (firstWord + i)] = static_cast<uint8_t>(padded[2 * i + 1]);
      block[2 * (firstWord + i) + 1] = static_cast<uint8_t>(padded[2 * i]);
    }
    return *this;
  }
};

}  // namespace bramlex::ata::testing
