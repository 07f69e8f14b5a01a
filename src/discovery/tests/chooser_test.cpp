/*
 * Checks the step from a table row to an open drive on the simulated machine: which rows may be
 * chosen, how the chosen drive is opened and closed, and how a refused open ends the program. A
 * ChooserSession lists matching drives in the machine and in the table, so an entry of the table
 * can really be opened.
 */
#include <gtest/gtest.h>

#include "common/testing/recording_views.h"
#include "discovery/chooser.h"
#include "platform/sim/sim_machine.h"
#include "platform/win_errors.h"

namespace bramlex::discovery {
namespace {

using platform::sim::SimMachine;
using testing::LogHarness;
using testing::ProgramEnded;
using testing::ThrowingErrorBoxes;

struct ChooserSession {
  SimMachine machine;
  LogHarness log;
  ThrowingErrorBoxes errors;
  Session session{machine, log.logs, errors};

  ChooserSession(std::initializer_list<int64_t> sectors) {
    int64_t i = 1;
    for (int64_t lba : sectors) {
      // The drive at table index i gets number i - 1, so index 1 is PhysicalDrive0 and index 0
      // stays unused.
      machine.AddDrive(static_cast<uint32_t>(i - 1), lba * 512);
      session.DeviceTable[i].DevicePath = QStringLiteral("\\\\.\\PhysicalDrive%1").arg(i - 1);
      session.DeviceTable[i].IdentifyData.LBA = lba;
      session.DeviceTable[i].IdentifyData.SectorSize = 512;
      ++i;
    }
    session.DeviceCount = i - 1;
  }
};

TEST(ConfirmChoice, RefusesBelow65535SectorsAndRecordsTheRowOtherwise) {
  ChooserSession s{1000000, 65534, 65535, 0};

  EXPECT_EQ(ConfirmChoice(s.session, -1), ChoiceResult::NothingSelected);
  // Rows count from 0 and table entries from 1: row 1 is the 65534-sector drive at index 2, one
  // sector short of the limit.
  EXPECT_EQ(ConfirmChoice(s.session, 1), ChoiceResult::TooSmall);
  EXPECT_EQ(ConfirmChoice(s.session, 3), ChoiceResult::TooSmall);  // no medium: 0 sectors
  // The refusals above must leave the session as if nothing had been picked.
  EXPECT_FALSE(s.session.DeviceChosen);
  EXPECT_EQ(s.session.SelectedDevice, -1);

  EXPECT_EQ(ConfirmChoice(s.session, 2), ChoiceResult::Chosen);
  EXPECT_TRUE(s.session.DeviceChosen);
  // Row 2 is recorded as index 3, the drive with exactly 65535 sectors.
  EXPECT_EQ(s.session.SelectedDevice, 3);
}

TEST(OpenSelectedDevice, OpensTheChosenDriveForReadingAndWritingUntilClosed) {
  ChooserSession s{1000000, 2000000};
  s.session.SelectedDevice = 2;
  OpenSelectedDevice(s.session);
  ASSERT_NE(s.session.DeviceHandle, platform::kInvalidHandle);
  EXPECT_TRUE(s.machine.events.contains(QStringLiteral("open \\\\.\\PhysicalDrive1")))
      << s.machine.events.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(s.machine.OpenHandleCount(), 1);

  CloseDevice(s.session);
  EXPECT_EQ(s.session.DeviceHandle, platform::kInvalidHandle);
  EXPECT_EQ(s.machine.OpenHandleCount(), 0);
  CloseDevice(s.session);  // nothing open: nothing to do
  EXPECT_EQ(s.machine.OpenHandleCount(), 0);
}

TEST(OpenSelectedDevice, AFailedOpenEndsTheProgramWithTheSystemsReason) {
  ChooserSession s{1000000};
  s.machine.Drive(0)->exclusiveOpenError = platform::ERROR_SHARING_VIOLATION;
  s.session.SelectedDevice = 1;
  try {
    OpenSelectedDevice(s.session);
    FAIL() << "the program went on";
  } catch (const ProgramEnded& e) {
    EXPECT_EQ(e.text, QStringLiteral("Ошибка открытия устройства: ") +
                          s.machine.FormatMessage(platform::ERROR_SHARING_VIOLATION));
    EXPECT_EQ(e.caption, QStringLiteral("Ошибка"));
  }
  // The handle must stay invalid after the throw, so that a later CloseDevice finds nothing to
  // close.
  EXPECT_EQ(s.session.DeviceHandle, platform::kInvalidHandle);
  EXPECT_EQ(s.machine.OpenHandleCount(), 0);
}

}  // namespace
}  // namespace bramlex::discovery
