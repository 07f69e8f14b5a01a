#pragma once
// The attribute table of a S.M.A.R.T. READ DATA block and its text rows.

#include <QString>
#include <cstdint>
#include <vector>

#include "ata/ata_transport.h"

namespace bramlex::ata {

struct SmartAttribute {
  uint8_t id = 0;
  uint8_t current = 0;  // normalized value
  uint8_t worst = 0;
  uint64_t raw = 0;  // the six raw bytes, least significant first
  uint8_t rawLowest = 0;

  bool operator==(const SmartAttribute&) const = default;
};

// The entries from byte 2, 12 bytes each, up to the first with id 0 and at most 30.
std::vector<SmartAttribute> SmartAttributeTable(const AtaDataBlock& data);

// Spaces appended (PadRight) or put in front (PadLeft) up to `width`; a longer text stays as it is.
QString PadRight(const QString& text, int width);
QString PadLeft(const QString& text, int width);

// The column header and the rule beneath it.
QString SmartTableHeader();
QString SmartTableRule();
// One row: id, id in hexadecimal, name, current, worst, raw value, and the temperature note of attribute 194.
QString SmartAttributeRow(const SmartAttribute& attribute);

}  // namespace bramlex::ata
