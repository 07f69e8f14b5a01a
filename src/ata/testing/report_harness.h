#pragma once
// A chosen device on a simulated machine, with recorded outputs, for the report tests.

#include <memory>

#include "common/testing/qt_printers.h"

#include "common/testing/recording_views.h"
#include "common/user_locale.h"
#include "discovery/session.h"
#include "platform/sim/sim_ata_drive.h"
#include "platform/sim/sim_machine.h"

namespace bramlex::ata::testing {

struct ReportHarness {
  bramlex::testing::LogHarness log;
  bramlex::testing::ThrowingErrorBoxes errors;
  platform::sim::SimMachine machine;
  discovery::Session session{machine, log.logs, errors};
  std::shared_ptr<platform::sim::SimAtaDevice> ata = std::make_shared<platform::sim::SimAtaDevice>();

  // Drive 2 as device 1 of the table, chosen and open; it answers as `ata` says.
  ReportHarness(int64_t busType, uint8_t slave) {
    SetUserLocale(QLocale(QLocale::Russian, QLocale::Russia));
    machine.AddDrive(2, 500107862016LL);
    ata->slave = slave != 0;
    drive().handler = platform::sim::AtaDriveHandler(ata);
    discovery::TDeviceTable& entry = session.DeviceTable[1];
    entry.DevicePath = QStringLiteral("\\\\.\\PhysicalDrive2");
    entry.DeviceNumber = 2;
    entry.IdentifyData.Model = QStringLiteral("ST3500418AS");
    entry.IdentifyData.FW = QStringLiteral("CC38");
    entry.IdentifyData.LBA = 976773168;
    entry.IdentifyData.SectorSize = 512;
    entry.IdentifyData.BusType = busType;
    entry.IdentifyData.IsIDESlave = slave;
    session.DeviceCount = 1;
    session.SelectedDevice = 1;
    session.DeviceChosen = true;
    session.DeviceHandle = machine.CreateFile(entry.DevicePath, platform::kGenericReadWrite, platform::kShareNone);
  }

  platform::sim::SimDrive& drive() { return machine.drives[0]; }
  const QStringList& details() const { return log.view.details; }
  const QStringList& smart() const { return log.view.smart; }
};

}  // namespace bramlex::ata::testing
