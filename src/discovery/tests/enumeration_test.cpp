/*
 * Runs EnumerateDevices over simulated drives and checks which ones reach the table, in what order
 * and with which volumes. The tests set up drives and volumes on the machine, enumerate, then
 * compare the session's table with the machine's record of opens and closes and with the debug
 * log. Found drives fill the table from index 1, while their numbers may have gaps; a failed probe
 * drops one drive, but a refused device query ends the whole walk.
 */
#include "discovery/enumeration.h"

#include <gtest/gtest.h>

#include "discovery/tests/test_text.h"

#include "common/testing/recording_views.h"
#include "discovery/session.h"
#include "platform/sim/sim_machine.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

namespace bramlex::discovery {
namespace {

using platform::sim::IoctlReply;
using testing::LogHarness;
using testing_text::U;

struct EnumerationTest : ::testing::Test {
  // Relies on the machine's event record, which tells a drive that was never tried from one that
  // was tried and left out.
  bool Opened(uint32_t number) const {
    return machine.events.contains(QStringLiteral("open \\\\.\\PhysicalDrive%1").arg(number));
  }
  platform::sim::SimMachine machine;
  LogHarness h;
  testing::ThrowingErrorBoxes boxes;
  Session session{machine, h.logs, boxes};
};

TEST_F(EnumerationTest, FillsTheTableFromIndexOneWithoutGaps) {
  machine.AddDrive(0, 500107862016);
  // Number 1 is missing, so drive 2 must move up to index 2.
  machine.AddDrive(2, 4000787030016, 4096).serial = "ABC";
  machine.AddVolume("C:", 0, 1);
  machine.AddVolume("D:", 2, 1);
  machine.AddVolume("E:", 0, 2);
  EnumerateDevices(session);

  ASSERT_EQ(session.DeviceCount, 2);
  const TDeviceTable& first = session.DeviceTable[1];
  EXPECT_EQ(first.DevicePath, "\\\\.\\PhysicalDrive0");
  EXPECT_EQ(first.DeviceNumber, 0u);
  // The leading blank separates an empty vendor from the product.
  EXPECT_EQ(first.IdentifyData.Model, " SIM DISK 0");
  EXPECT_EQ(first.IdentifyData.LBA, 976773168);
  EXPECT_EQ(first.AssociatedPartitions, "C: E:");

  const TDeviceTable& second = session.DeviceTable[2];
  EXPECT_EQ(second.DevicePath, "\\\\.\\PhysicalDrive2");
  EXPECT_EQ(second.DeviceNumber, 2u);
  EXPECT_EQ(second.IdentifyData.SectorSize, 4096);
  // The pair swap turns "AB" into "BA"; the odd "C" is paired with code 0, which then stands
  // before it.
  EXPECT_EQ(second.IdentifyData.SN, U(u"BA\u0000C"));  // the character of code 0 stays
  EXPECT_EQ(second.AssociatedPartitions, "D:");

  // An untouched entry after the last drive shows that nothing was written past the count.
  EXPECT_EQ(session.DeviceTable[3], TDeviceTable{});
  EXPECT_EQ(machine.OpenHandleCount(), 0);
}

TEST_F(EnumerationTest, StopsAtFifteenDrivesWithoutTryingTheNextNumbers) {
  for (uint32_t n = 0; n < 20; ++n) machine.AddDrive(n, 1000 * 512);
  EnumerateDevices(session);
  EXPECT_EQ(session.DeviceCount, 15);
  EXPECT_EQ(session.DeviceTable[15].DeviceNumber, 14u);
  EXPECT_EQ(session.DeviceTable[16], TDeviceTable{});
  EXPECT_TRUE(Opened(14));
  // The walk must stop once the table is full, not merely drop what it finds afterwards.
  for (uint32_t n = 15; n < 20; ++n) EXPECT_FALSE(Opened(n)) << n;
}

TEST_F(EnumerationTest, WalksEveryNumberUpTo255AndNoFurther) {
  machine.AddDrive(7, 1000 * 512);
  machine.AddDrive(255, 1000 * 512);
  machine.AddDrive(256, 1000 * 512);
  h.logs.DebugMode = true;
  EnumerateDevices(session);
  ASSERT_EQ(session.DeviceCount, 2);
  EXPECT_EQ(session.DeviceTable[2].DeviceNumber, 255u);
  EXPECT_FALSE(Opened(256));
  EXPECT_EQ(h.view.debug.filter("Попытка устройства").size(), 256);
  // Numbers 0 to 255 make 256 attempts; two of them open, which leaves 254 skipped.
  EXPECT_EQ(h.view.debug.filter("Недопустимый дескриптор, пропускается").size(), 254);
}

TEST_F(EnumerationTest, DriveWhoseProbeFailsIsLeftOutButItsPartitionsAreLogged) {
  machine.AddDrive(0, 1000 * 512).replies[platform::IOCTL_DISK_GET_DRIVE_GEOMETRY] =
      IoctlReply::Fail(platform::ERROR_NOT_READY);
  machine.AddDrive(1, 1000 * 512);
  // The volume lies on the drive that fails, so the logged partitions can come from that drive
  // alone.
  machine.AddVolume("C:", 0, 1);
  h.logs.DebugMode = true;
  EnumerateDevices(session);
  ASSERT_EQ(session.DeviceCount, 1);
  EXPECT_EQ(session.DeviceTable[1].DeviceNumber, 1u);
  EXPECT_TRUE(h.view.debug.contains(h.Stamped("Готово. Статус = 0;   ")));
  EXPECT_EQ(h.view.debug.filter("Разделы: C:").size(), 1);
  EXPECT_TRUE(machine.events.contains("close \\\\.\\PhysicalDrive0"));
  EXPECT_EQ(machine.OpenHandleCount(), 0);
}

TEST_F(EnumerationTest, RefusedDeviceQueryEndsTheProgramBeforeTheNextDrive) {
  machine.AddDrive(0, 1000 * 512);
  machine.AddDrive(1, 1000 * 512).handler = [](const platform::sim::IoctlRequest& r) -> std::optional<IoctlReply> {
    const auto q = platform::ReadLayout<platform::STORAGE_PROPERTY_QUERY>(r.input);
    if (r.code == platform::IOCTL_STORAGE_QUERY_PROPERTY && q.PropertyId == platform::StorageDeviceProperty) {
      return IoctlReply::Fail(platform::ERROR_ACCESS_DENIED);
    }
    // An empty answer hands the request back to the simulated drive, so geometry, length and
    // adapter queries still succeed.
    return std::nullopt;
  };
  machine.AddDrive(2, 1000 * 512);
  try {
    EnumerateDevices(session);
    FAIL() << "the enumeration returned";
  } catch (const testing::ProgramEnded& e) {
    EXPECT_EQ(e.text, "Ошибка доступа к устройству: Отказано в доступе");
    EXPECT_EQ(e.caption, "Error");
  }
  EXPECT_FALSE(Opened(2));
}

TEST_F(EnumerationTest, NothingToOpenLeavesTheCountAtZero) {
  EnumerateDevices(session);
  EXPECT_EQ(session.DeviceCount, 0);
  EXPECT_EQ(session.DeviceTable[1], TDeviceTable{});
}

}  // namespace
}  // namespace bramlex::discovery
