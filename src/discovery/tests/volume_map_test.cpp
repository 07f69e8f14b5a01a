#include "discovery/volume_map.h"

#include <gtest/gtest.h>

#include "common/testing/recording_views.h"
#include "discovery/session.h"
#include "platform/sim/sim_machine.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

namespace bramlex::discovery {
namespace {

using testing::LogHarness;

struct VolumeMapTest : ::testing::Test {
  platform::sim::SimMachine machine;
  LogHarness h;
  testing::ThrowingErrorBoxes boxes;
  Session session{machine, h.logs, boxes};
};

TEST_F(VolumeMapTest, ListVolumesGivesLetterAndColonInPlatformOrder) {
  machine.AddVolume("D:", 1, 1);
  machine.AddVolume("C:", 0, 1);
  machine.AddVolume("Z:", 0, 2);
  const VolumeList list = ListVolumes(machine);
  EXPECT_EQ(list[0], "D:");
  EXPECT_EQ(list[1], "C:");
  EXPECT_EQ(list[2], "Z:");
  for (size_t i = 3; i < list.size(); ++i) EXPECT_TRUE(list[i].isEmpty()) << i;
}

TEST_F(VolumeMapTest, ListVolumesStaysEmptyWhenThePlatformFailsOrTheBufferIsTooSmall) {
  machine.AddVolume("C:", 0, 1);
  machine.driveStringsFail = true;
  for (const QString& v : ListVolumes(machine)) EXPECT_TRUE(v.isEmpty());

  machine.driveStringsFail = false;
  for (int i = 0; i < 260; ++i) machine.AddVolume("X:", 0, 1);  // 261 roots of 4 characters need 1045
  for (const QString& v : ListVolumes(machine)) EXPECT_TRUE(v.isEmpty());
}

TEST_F(VolumeMapTest, QueryVolumeDeviceReadsTheDeviceNumberAndClosesTheHandle) {
  machine.AddVolume("C:", 3, 2);
  machine.AddVolume("E:", 0, 1).numberError = platform::ERROR_INVALID_FUNCTION;
  machine.AddVolume("F:", 0, 1).openError = platform::ERROR_NOT_READY;
  machine.AddVolume("G:", 0, 0).deviceType = platform::FILE_DEVICE_CD_ROM;

  struct Case {
    QString volume;
    TVolumeDeviceNumber expected;
  } cases[] = {
      {"C:", {true, 7, 3, 2}}, {"E:", {false, 0, 0, 0}}, {"F:", {false, 0, 0, 0}},
      {"G:", {true, 2, 0, 0}}, {"Q:", {false, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    TVolumeDeviceNumber info{true, 9, 9, 9};  // stale contents are cleared
    QueryVolumeDevice(machine, c.volume, info);
    EXPECT_EQ(info, c.expected) << c.volume.toStdString();
  }
  EXPECT_EQ(machine.OpenHandleCount(), 0);
  const auto asked = machine.RequestsWithCode(platform::IOCTL_STORAGE_GET_DEVICE_NUMBER);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].path, "\\\\.\\C:");
  EXPECT_EQ(asked[0].outSize, 1024u);
  EXPECT_TRUE(asked[0].input.empty());
}

TEST_F(VolumeMapTest, FoundLineHasSixBlanksAfterTheVolume) {
  EXPECT_EQ(VolumeFoundLine("C:", {true, 7, 0, 1}),
            "Найдено разделов C:      Тип устройства: 7   № устройства: 0   Раздел: 1");
}

TEST_F(VolumeMapTest, PartitionsTextHoldsTheDiskVolumesOfOneDrive) {
  machine.AddVolume("C:", 0, 1);
  machine.AddVolume("D:", 1, 1);
  machine.AddVolume("E:", 0, 2);
  machine.AddVolume("F:", 0, 0).deviceType = platform::FILE_DEVICE_CD_ROM;  // a CD drive is not a disk volume
  machine.AddVolume("G:", 0, 3).openError = platform::ERROR_ACCESS_DENIED;
  EXPECT_EQ(DiskPartitionsText(session, 0), "C: E:");
  EXPECT_EQ(DiskPartitionsText(session, 1), "D:");
  EXPECT_EQ(DiskPartitionsText(session, 2), "");
  EXPECT_EQ(DiskPartitionsText(session, int64_t{1} << 32), "");  // no wrap onto drive 0
  EXPECT_TRUE(h.view.format.isEmpty());                          // no progress lines outside the debug mode
  EXPECT_TRUE(h.view.debug.isEmpty());
  EXPECT_EQ(machine.OpenHandleCount(), 0);
}

TEST_F(VolumeMapTest, DebugModeWritesTheScanToTheFormatLogAndTheFindingsToTheDebugLog) {
  h.logs.DebugMode = true;
  machine.AddVolume("C:", 0, 1);
  machine.AddVolume("E:", 1, 1).openError = platform::ERROR_ACCESS_DENIED;
  EXPECT_EQ(DiskPartitionsText(session, 0), "C:");
  EXPECT_EQ(h.view.format, QStringList({h.Stamped("Поиск разделов..."), h.Stamped("Готово."),
                                        h.Stamped("Получение данных устройства..."), h.Stamped("Готово."),
                                        h.Stamped("Получение данных устройства..."), h.Stamped("Готово.")}));
  EXPECT_EQ(h.view.debug,
            QStringList({h.Stamped("Найдено разделов C:      Тип устройства: 7   № устройства: 0   Раздел: 1")}));
}

}  // namespace
}  // namespace bramlex::discovery
