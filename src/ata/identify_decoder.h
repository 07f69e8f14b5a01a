#pragma once
// Turns the 512-byte IDENTIFY DEVICE block (256 little-endian words) into the
// device's passport: its texts, address counts and feature flags.

#include <QString>
#include <cstdint>

#include "ata/ata_transport.h"

namespace bramlex::ata {

struct T_IDE_PASSPORT {
  QString name;  // model number, words 27 to 46
  QString fw;    // firmware revision, words 23 to 26
  QString sn;    // serial number, words 10 to 19
  bool lba28support = false;
  bool lba48support = false;
  int64_t lba28sectors = 0;
  int64_t lba48sectors = 0;
  int64_t lbasectors = 0;  // the usable count: lba48sectors when lba48support, else lba28sectors
  uint8_t readmultiplesectors = 0;
  bool securitysupport = false;
  bool locked = false;
  bool lockedmax = false;
  bool hpasupport = false;
  bool smartsupport = false;
  bool smartenabled = false;
  bool aamsupport = false;
  bool dmasupport = false;
  uint8_t dmamodesupport = 0;
  uint8_t dmamodeselected = 0;
  bool isremovable = false;  // never set from IDENTIFY data
  bool ispacket = false;     // never set from IDENTIFY data
  uint32_t buffersize = 0;   // bytes
  int64_t sectorsize = 0;
  bool QueueSupported = false;
  int64_t QueueDepth = 0;  // word 75 as the device gives it: the maximum queue depth less one
  bool StreamingSupported = false;

  bool operator==(const T_IDE_PASSPORT&) const = default;
};

// A pure function of the block; every block decodes.
T_IDE_PASSPORT DecodeIdentifyData(const AtaDataBlock& data);

// Whether the device has the 48-bit address feature set (word 83 bit 10), and
// so takes the EXT forms of its commands, whatever its 48-bit count says.
bool HasLba48FeatureSet(const AtaDataBlock& data);

}  // namespace bramlex::ata
