#pragma once
// Builds S.M.A.R.T. READ DATA blocks entry by entry for the tests.

#include "ata/ata_transport.h"

namespace bramlex::ata::testing {

struct SmartEntry {
  uint8_t id, current, worst;
  std::array<uint8_t, 6> raw;
};

inline AtaDataBlock SmartData(std::initializer_list<SmartEntry> entries) {
  AtaDataBlock block{};
  block[0] = 0x10;  // data structure revision
  size_t at = 2;
  for (const SmartEntry& e : entries) {
    block[at] = e.id;
    block[at + 1] = 0x33;  // status flags
    block[at + 3] = e.current;
    block[at + 4] = e.worst;
    for (size_t i = 0; i < 6; ++i) block[at + 5 + i] = e.raw[i];
    block[at + 11] = 0xEE;  // reserved
    at += 12;
  }
  return block;
}

}  // namespace bramlex::ata::testing
