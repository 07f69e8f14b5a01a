#pragma once
// A chosen device on a simulated machine, with recorded outputs, for the report tests.

#include <gtest/gtest.h>
#include <memory>

#include "common/testing/qt_printers.h"
#include "discovery/testing/chosen_drive.h"
#include "platform/sim/sim_ata_drive.h"
#include "platform/sim/sim_machine.h"

namespace bramlex::ata::testing {

struct ReportHarness : discovery::testing::DriveSession<platform::sim::SimMachine> {
  std::shared_ptr<platform::sim::SimAtaDevice> ata = std::make_shared<platform::sim::SimAtaDevice>();

  // Drive 2 as device 1 of the table, chosen and open; it answers as `ata` says.
  ReportHarness(int64_t busType, uint8_t slave) {
    machine.AddDrive(2, 500107862016LL);
    ata->slave = slave != 0;
    drive().handler = platform::sim::AtaDriveHandler(ata);
    discovery::TDeviceTable& entry = discovery::testing::ListDrive(session, 2);
    entry.IdentifyData.Model = QStringLiteral("ST3500418AS");
    entry.IdentifyData.FW = QStringLiteral("CC38");
    entry.IdentifyData.LBA = 976773168;
    entry.IdentifyData.SectorSize = 512;
    entry.IdentifyData.BusType = busType;
    entry.IdentifyData.IsIDESlave = slave;
    EXPECT_EQ(discovery::testing::ChooseAndOpen(session), QString());
  }

  platform::sim::SimDrive& drive() { return machine.drives[0]; }
  const QStringList& details() const { return log.view.details; }
  const QStringList& smart() const { return log.view.smart; }
};

}  // namespace bramlex::ata::testing
