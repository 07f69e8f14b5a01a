// The chooser's list kept up to date on a simulated machine whose disks come and go.
#include <gtest/gtest.h>

#include "common/testing/recording_views.h"
#include "discovery/enumeration.h"
#include "discovery/listed_devices.h"
#include "platform/sim/sim_machine.h"
#include "platform/storage_descriptors.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

namespace bramlex::discovery {
namespace {

using platform::sim::IoctlReply;
using platform::sim::SimMachine;
using testing::LogHarness;
using testing::ThrowingErrorBoxes;

constexpr int64_t kDiskBytes = 100'000 * 512;

struct Machine {
  SimMachine machine;
  LogHarness log;
  ThrowingErrorBoxes errors;
  Session session{machine, log.logs, errors};

  Machine() {
    machine.AddDrive(0, kDiskBytes);
    machine.AddDrive(1, kDiskBytes);
    EnumerateDevices(session);
  }
};

TEST(ListedDevices, DisksPluggedInAndPulledOutComeAndGoWithoutTouchingTheSessionsTable) {
  Machine m;
  ASSERT_EQ(m.session.DeviceCount, 2);
  const TDeviceTable first = m.session.DeviceTable[1];
  const TDeviceTable second = m.session.DeviceTable[2];
  ListedDevices list(m.session);
  EXPECT_FALSE(list.Refresh()) << "nothing came or went";

  m.machine.PlugIn(7, kDiskBytes);
  ASSERT_TRUE(list.Refresh());
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Entry(2).DeviceNumber, 7u);
  EXPECT_EQ(list.RowOf(second), 1);
  EXPECT_FALSE(list.Refresh());

  m.machine.Unplug(0);
  ASSERT_TRUE(list.Refresh());
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.RowOf(first), -1);
  EXPECT_EQ(list.RowOf(second), 0) << "the disk is followed, not its row";
  // Until a row is confirmed, the session's table is the start-up's.
  EXPECT_EQ(m.session.DeviceCount, 2);
  EXPECT_EQ(m.session.DeviceTable[1], first);
  EXPECT_EQ(m.machine.OpenHandleCount(), 0);

  ASSERT_EQ(list.Confirm(1), ChoiceResult::Chosen);
  EXPECT_EQ(m.session.DeviceCount, 2);
  EXPECT_EQ(m.session.Selected().DeviceNumber, 7u);
}

TEST(ListedDevices, ARefusedChoiceLeavesTheSessionAsItWas) {
  Machine m;
  m.session.SelectedDevice = 2;  // the disk open now
  m.session.DeviceChosen = true;
  ListedDevices list(m.session);
  m.machine.Unplug(0);
  m.machine.PlugIn(5, 1000 * 512);  // too small to be chosen
  ASSERT_TRUE(list.Refresh());
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Confirm(1), ChoiceResult::TooSmall);
  EXPECT_EQ(list.Confirm(-1), ChoiceResult::NothingSelected);
  EXPECT_EQ(list.Confirm(2), ChoiceResult::NothingSelected);
  EXPECT_EQ(m.session.DeviceCount, 2);
  EXPECT_EQ(m.session.Selected().DeviceNumber, 1u);
}

TEST(ListedDevices, ADriveThatCannotBeAskedYetIsListedAtALaterLook) {
  Machine m;
  m.log.logs.DebugMode = true;
  ListedDevices list(m.session);
  bool refusing = true;
  m.machine.PlugIn(3, kDiskBytes).handler = [&](const platform::sim::IoctlRequest& r) -> std::optional<IoctlReply> {
    const auto q = platform::ReadLayout<platform::STORAGE_PROPERTY_QUERY>(r.input);
    if (refusing && r.code == platform::IOCTL_STORAGE_QUERY_PROPERTY &&
        q.PropertyId == platform::StorageDeviceProperty) {
      return IoctlReply::Fail(platform::ERROR_IO_DEVICE);
    }
    return std::nullopt;
  };
  EXPECT_FALSE(list.Refresh()) << "the program goes on, the list as it was";
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(m.machine.OpenHandleCount(), 0);
  EXPECT_TRUE(m.log.view.debug.isEmpty()) << "a look at the disks writes nothing to the logs";
  refusing = false;
  ASSERT_TRUE(list.Refresh()) << "the change is not forgotten";
  EXPECT_EQ(list.Count(), 3);
}

}  // namespace
}  // namespace bramlex::discovery
