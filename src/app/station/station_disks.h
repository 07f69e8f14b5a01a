#pragma once
// The disks a station finds, and which of them its configuration takes.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "app/station/station_config.h"
#include "discovery/device_table.h"

namespace bramlex::station {

struct StationDisk {
  QString path;             // the system's node, "/dev/sdb"
  QStringList stableNames;  // every /dev/disk/by-id name, its own first
  QString serial;           // empty when the drive reports none
  QString model;
  QString bus;  // the chooser's bus name
  bool usb = false;
  bool removable = false;
  int64_t bytes = 0;
  QString journalName;  // the file name of the journal an interrupted full zero-fill of it leaves beside its reports

  // What tells this disk from another that takes its place: node, serial and size.
  QString Key() const;
  // "/dev/sdb (SATA, Samsung SSD 870, серийный номер S5Y1..., 500 107 862 016 байт)".
  QString Label() const;
};

// The disk of one row of the device table; `stableNames` as the console finds them.
StationDisk StationDiskOf(const discovery::TDeviceTable& entry, const QStringList& stableNames);

// Why the configuration leaves `disk` out ("USB-диск", "не назван в disks"); empty when it takes it.
QString WhyLeftOut(const StationConfig& config, const StationDisk& disk);

}  // namespace bramlex::station
