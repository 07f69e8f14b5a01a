#pragma once
// What smartctl (-i -A) and hdparm (-I) printed for a disk, read from the
// text they wrote.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace bramlex::ata::testing {

// A row of smartctl's attribute table; `raw` as printed ("16", "31 (Min/Max 31/31)").
struct SmartctlAttribute {
  int id = 0;
  QString name;
  int value = 0;
  int worst = 0;
  QString raw;
};

struct SmartctlReport {
  QString model, serial, firmware;
  QString capacity;  // "User Capacity" in bytes, grouped as printed ("67,108,864")
  int64_t sectorSize = 0;
  bool smartAvailable = false;
  bool smartEnabled = false;
  std::vector<SmartctlAttribute> attributes;

  const SmartctlAttribute* Attribute(const QString& name) const;
};

struct HdparmReport {
  QString model, serial, firmware;
  bool lba = false;  // "LBA" heads the capabilities
  int64_t lbaSectors = 0;
  std::optional<int64_t> lba48Sectors;  // printed for disks with the 48-bit address feature set
  int64_t logicalSectorSize = 0;
  int64_t bufferBytes = 0;
  int multipleMax = 0;  // "R/W multiple sector transfer: Max"
  std::optional<int> queueDepth;
  std::vector<int> udmaModes;       // the "udmaN" of the DMA line
  std::optional<int> udmaSelected;  // the starred one
  QMap<QString, bool> features;     // "Commands/features": name → enabled (starred)
  bool locked = false;              // the security section's "locked" without "not"
  bool securityLevelMaximum = false;

  bool Supports(const QString& feature) const { return features.contains(feature); }
};

// A missing line the report always has is a test failure.
SmartctlReport ReadSmartctl(const QByteArray& text);
HdparmReport ReadHdparm(const QByteArray& text);

}  // namespace bramlex::ata::testing
