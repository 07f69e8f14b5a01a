#pragma once
// A format run on a simulated machine: drive 0 chosen and open, a recording
// view whose message pump can act like the user (no read-back unless a test
// asks for one), and a hand-driven clock.

#include <QStringList>

#include "common/testing/qt_printers.h"
#include "common/testing/recording_views.h"
#include "common/user_locale.h"
#include "discovery/session.h"
#include "format/testing/recording_format_view.h"
#include "platform/sim/sim_machine.h"

namespace bramlex::format::testing {

struct FormatRig {
  explicit FormatRig(int64_t length, int64_t lba = -1, int64_t sectorSize = 512, uint32_t driveSector = 512) {
    SetUserLocale(QLocale(QLocale::Russian, QLocale::Russia));
    machine.AddDrive(0, length, driveSector);
    auto& entry = session.DeviceTable[1];
    entry.DevicePath = QStringLiteral("\\\\.\\PhysicalDrive0");
    entry.DeviceNumber = 0;
    entry.IdentifyData.SectorSize = sectorSize;
    entry.IdentifyData.LBA = lba >= 0 ? lba : length / sectorSize;
    session.DeviceCount = 1;
    session.SelectedDevice = 1;
    session.DeviceChosen = true;
    session.DeviceHandle = machine.CreateFile(entry.DevicePath, platform::kGenericReadWrite, platform::kShareNone);
    view.clock = &clock;
    // Most tests look at the writes alone; those of the read-back ask for it.
    view.readBack = ReadBackChoice::None;
  }

  platform::sim::SimDrive& drive() { return machine.drives.front(); }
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

  platform::sim::SimMachine machine;
  bramlex::testing::LogHarness log;
  bramlex::testing::ThrowingErrorBoxes errors;
  discovery::Session session{machine, log.logs, errors};
  FakeClock clock;
  RecordingFormatView view;
};

}  // namespace bramlex::format::testing
