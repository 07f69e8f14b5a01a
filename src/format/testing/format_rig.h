#pragma once
// A format run on a simulated machine: drive 0 chosen and open, a recording
// view whose message pump can act like the user (no read-back unless a test
// asks for one), a hand-driven clock and drive findings the test gives.

#include <QStringList>
#include <gtest/gtest.h>

#include "common/testing/qt_printers.h"
#include "discovery/testing/chosen_drive.h"
#include "format/testing/fake_drive_findings.h"
#include "format/testing/recording_format_view.h"
#include "platform/sim/sim_machine.h"
#include "platform/win_structs.h"

namespace bramlex::format::testing {

struct FormatRig : discovery::testing::DriveSession<platform::sim::SimMachine> {
  explicit FormatRig(int64_t length, int64_t lba = -1, int64_t sectorSize = 512, uint32_t driveSector = 512) {
    machine.AddDrive(0, length, driveSector);
    auto& entry = discovery::testing::ListDrive(session, 0);
    entry.IdentifyData.SectorSize = sectorSize;
    entry.IdentifyData.LBA = lba >= 0 ? lba : length / sectorSize;
    EXPECT_EQ(discovery::testing::ChooseAndOpen(session), QString());
    view.clock = &clock;
    // Most tests look at the writes alone; those of the read-back ask for it.
    view.readBack = ReadBackChoice::None;
  }

  platform::sim::SimDrive& drive() { return machine.drives.front(); }
  // Claims the disk through the session's handle, as the preparation does
  // before the engine writes: for the tests that run the engine alone.
  void Claim() {
    uint32_t returned = 0;
    EXPECT_TRUE(
        machine.DeviceIoControl(session.DeviceHandle, platform::FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned))
        << machine.GetLastError();
  }
  int64_t total() const {
    const auto& id = session.Selected().IdentifyData;
    return id.LBA * id.SectorSize;
  }
  // The format log without its time stamps; a line that had none is marked "(bare) ".
  QStringList Log() const {
    QStringList out;
    const QString stamp = bramlex::testing::LogHarness::Stamped(QString());
    for (const QString& line : log.view.format) {
      out << (line.startsWith(stamp) ? line.mid(stamp.size()) : QStringLiteral("(bare) ") + line);
    }
    return out;
  }

  FakeClock clock;
  RecordingFormatView view;
  FakeDriveFindings findings;
};

}  // namespace bramlex::format::testing
