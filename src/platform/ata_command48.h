#pragma once
// One 48-bit ATA command (or the registers a device answers with) as whole
// fields, and its two task files of the ATA pass-through request: the current
// one with the low-order bytes, the previous one with the high-order bytes.

#include <cstdint>

#include "platform/win_structs.h"

namespace bramlex::platform {

struct AtaCommand48 {
  uint16_t features = 0;  // in an answer: the error register (low byte)
  uint16_t count = 0;
  uint64_t lba = 0;  // 48 bits
  uint8_t device = 0;
  uint8_t command = 0;  // in an answer: the status register

  bool operator==(const AtaCommand48&) const = default;
};

struct TaskFiles {
  IDEREGS previous{};
  IDEREGS current{};
};

constexpr TaskFiles ToTaskFiles(const AtaCommand48& c) {
  TaskFiles t;
  t.current.bFeaturesReg = static_cast<uint8_t>(c.features);
  t.current.bSectorCountReg = static_cast<uint8_t>(c.count);
  t.current.bSectorNumberReg = static_cast<uint8_t>(c.lba);
  t.current.bCylLowReg = static_cast<uint8_t>(c.lba >> 8);
  t.current.bCylHighReg = static_cast<uint8_t>(c.lba >> 16);
  t.current.bDriveHeadReg = c.device;
  t.current.bCommandReg = c.command;
  t.previous.bFeaturesReg = static_cast<uint8_t>(c.features >> 8);
  t.previous.bSectorCountReg = static_cast<uint8_t>(c.count >> 8);
  t.previous.bSectorNumberReg = static_cast<uint8_t>(c.lba >> 24);
  t.previous.bCylLowReg = static_cast<uint8_t>(c.lba >> 32);
  t.previous.bCylHighReg = static_cast<uint8_t>(c.lba >> 40);
  return t;
}

constexpr AtaCommand48 FromTaskFiles(const IDEREGS& previous, const IDEREGS& current) {
  AtaCommand48 c;
  c.features = static_cast<uint16_t>(previous.bFeaturesReg << 8 | current.bFeaturesReg);
  c.count = static_cast<uint16_t>(previous.bSectorCountReg << 8 | current.bSectorCountReg);
  c.lba = uint64_t{current.bSectorNumberReg} | uint64_t{current.bCylLowReg} << 8 | uint64_t{current.bCylHighReg} << 16 |
          uint64_t{previous.bSectorNumberReg} << 24 | uint64_t{previous.bCylLowReg} << 32 |
          uint64_t{previous.bCylHighReg} << 40;
  c.device = current.bDriveHeadReg;
  c.command = current.bCommandReg;
  return c;
}

static_assert(FromTaskFiles(ToTaskFiles({0x1234, 0x5678, 0xA1B2C3D4E5F6, 0x40, 0xB4}).previous,
                            ToTaskFiles({0x1234, 0x5678, 0xA1B2C3D4E5F6, 0x40, 0xB4}).current) ==
              AtaCommand48{0x1234, 0x5678, 0xA1B2C3D4E5F6, 0x40, 0xB4});

}  // namespace bramlex::platform
