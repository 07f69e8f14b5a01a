#include <gtest/gtest.h>

#include "common/settings.h"
#include "format/format_preparation.h"
#include "format/tests/format_rig.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

namespace bramlex::format {
namespace {

using testing::FormatRig;

const QString kDiskName = QStringLiteral("[1]  SIM DISK 0    1.0    [1,05 Мб]");
const QString kCannotLock = QStringLiteral(
    "Невозможно заблокировать устройство. Убедитесь, что у Вас нет открытых файлов на этом устройстве и повторите "
    "попытку.");
const QString kReminder = QStringLiteral("Запомнить для создания новых разделов.");

QStringList Header(const QString& sectors) {
  return {" ",
          "=================================================",
          "Bramlex 4.40; " + ProductWebAddress(),
          "Низкоуровневое формат.: " + kDiskName,
          "Объем устройства: " + sectors + " сектор.",
          "Блокирование устройства... "};
}

// What happened to the volumes and the disk: locks, dismounts, the properties
// update, releases, and the first write of the run.
QStringList VolumeEvents(const FormatRig& rig) {
  QStringList out;
  for (const QString& e : rig.machine.events) {
    if (e.startsWith("lock ") || e.startsWith("dismount ") || e.startsWith("unlock ") || e.startsWith("update ") ||
        e == "first write") {
      out << e;
    }
  }
  return out;
}

void Start(FormatRig& rig) { StartLowLevelFormat(rig.session, rig.view, rig.clock, kDiskName); }

void MarkFirstWrite(FormatRig& rig) {
  rig.view.onPump = [&rig](int pump) {
    if (pump == 2) rig.machine.events << "first write";
  };
}

TEST(StartLowLevelFormat, AsksWithTheWarningDialogAndDoesNothingWithoutYes) {
  for (int answer : {0, 2, 7, 8}) {
    FormatRig rig(1 << 20);
    rig.machine.AddVolume("C:", 0, 1);
    rig.view.answer = answer;
    Start(rig);
    EXPECT_EQ(rig.view.dialog,
              QStringList({"Внимание", "Все данные на выбранном устройстве будут потеряны",
                           "Вы абсолютно уверены, что хотите безвозвратно уничтожить все данные на этом устройстве?"
                           "\r\n\r\n" + kDiskName,
                           "84", "10"}));
    EXPECT_TRUE(rig.log.view.format.isEmpty()) << answer;
    EXPECT_TRUE(rig.view.controls.isEmpty());
    EXPECT_TRUE(rig.view.positions.isEmpty());
    EXPECT_TRUE(VolumeEvents(rig).isEmpty());
    EXPECT_TRUE(rig.machine.writes.empty());
  }
}

TEST(StartLowLevelFormat, LocksTheDisksVolumesForTheWholeRunAndLeavesOthersAlone) {
  FormatRig rig(24'000'000);
  rig.machine.AddDrive(1, 1 << 20);
  rig.machine.AddVolume("C:", 0, 1);
  rig.machine.AddVolume("D:", 1, 1);             // another disk
  rig.machine.AddVolume("E:", 0, 0).deviceType = platform::FILE_DEVICE_CD_ROM;
  rig.machine.AddVolume("F:", 0, 2);
  rig.view.quick = true;
  MarkFirstWrite(rig);
  Start(rig);

  EXPECT_EQ(rig.Log(), Header("46,875") + QStringList({"Форматирование... ", "Средняя скорость: ",
                                                        "Низкоуровневое форматирование завершено.", "", kReminder}));
  EXPECT_EQ(rig.view.controls,
            QStringList({"actions off", "stop on", "focus stop", "normal", "paused", "stop off", "actions on"}));
  EXPECT_EQ(VolumeEvents(rig), QStringList({"lock C:", "dismount C:", "lock F:", "dismount F:", "first write",
                                            "update properties \\\\.\\PhysicalDrive0", "unlock C:", "unlock F:"}));
  EXPECT_EQ(rig.machine.RequestsWithCode(platform::FSCTL_ALLOW_EXTENDED_DASD_IO).size(), 2u);
  EXPECT_EQ(rig.machine.OpenHandleCount(), 1);  // the device's own handle

  // The quick mode read at the click: exactly the first 10,240,000 bytes.
  EXPECT_TRUE(rig.drive().content.IsZero(0, 10'240'000));
  EXPECT_FALSE(rig.drive().content.WasWritten(10'240'000, 24'000'000));
}

TEST(StartLowLevelFormat, DiskWithoutVolumesIsFormattedAtOnce) {
  FormatRig rig(1 << 20);
  Start(rig);
  EXPECT_EQ(rig.Log(), Header("2048") + QStringList({"Форматирование... ", "Средняя скорость: ",
                                                      "Низкоуровневое форматирование завершено.", "", kReminder}));
  EXPECT_TRUE(rig.drive().content.IsZero(0, 1 << 20));
}

TEST(StartLowLevelFormat, EveryEndOfTheRunIsFollowedByTheReminder) {
  struct Case {
    const char* name;
    std::function<void(FormatRig&)> arrange;
    QString finalLine;
  };
  const std::vector<Case> cases = {
      {"cancelled", [](FormatRig& rig) { rig.view.onPump = [&rig](int pump) { rig.view.stop |= pump == 2; }; },
       "Операция отменена со смещением 65,536    LBA 128"},
      {"aborted", [](FormatRig& rig) { rig.drive().vanishAfterWrites = 1; },
       "Операция прекращена со смещением 65,536    LBA 128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormatRig rig(1 << 20);
    rig.machine.AddVolume("C:", 0, 1);
    c.arrange(rig);
    Start(rig);
    const QStringList log = rig.Log();
    ASSERT_GE(log.size(), 3);
    EXPECT_EQ(log.mid(log.size() - 3), QStringList({c.finalLine, "", kReminder}));
    EXPECT_EQ(rig.view.controls.mid(rig.view.controls.size() - 3), QStringList({"paused", "stop off", "actions on"}));
    EXPECT_EQ(rig.machine.OpenHandleCount(), 1);
    EXPECT_FALSE(rig.machine.volumes[0].locked);
  }
}

struct LockFailureCase {
  const char* name;
  void (*breakVolume)(platform::sim::SimVolume&);
  QStringList secondVolumeEvents;
  bool bareLine;
};

class SecondVolumeFails : public ::testing::TestWithParam<LockFailureCase> {};

TEST_P(SecondVolumeFails, FirstStaysHeldUntilTheReleaseAndNothingIsWritten) {
  const LockFailureCase& c = GetParam();
  FormatRig rig(1 << 20);
  rig.machine.AddVolume("C:", 0, 1);
  c.breakVolume(rig.machine.AddVolume("D:", 0, 2));
  Start(rig);

  QStringList expectedLog = Header("2048");
  if (c.bareLine) expectedLog << "(bare) Недопустимый дескриптор";
  expectedLog << kCannotLock;
  EXPECT_EQ(rig.Log(), expectedLog);
  EXPECT_EQ(VolumeEvents(rig), QStringList({"lock C:", "dismount C:"}) + c.secondVolumeEvents +
                                   QStringList({"update properties \\\\.\\PhysicalDrive0", "unlock C:"}));
  EXPECT_TRUE(rig.machine.writes.empty());
  EXPECT_TRUE(rig.drive().content.WrittenRanges().empty());
  EXPECT_EQ(rig.machine.OpenHandleCount(), 1);
  EXPECT_EQ(rig.view.controls, QStringList({"actions off", "actions on"}));
  EXPECT_TRUE(rig.view.positions.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SecondVolumeFails,
    ::testing::Values(
        LockFailureCase{"cannot_open", [](platform::sim::SimVolume& v) { v.accessOpenError = platform::ERROR_SHARING_VIOLATION; },
                        {}, true},
        LockFailureCase{"cannot_lock", [](platform::sim::SimVolume& v) { v.lockError = platform::ERROR_ACCESS_DENIED; },
                        {}, false},
        LockFailureCase{"cannot_dismount",
                        [](platform::sim::SimVolume& v) { v.dismountError = platform::ERROR_ACCESS_DENIED; },
                        {"lock D:", "unlock D:"}, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(LockDeviceVolumes, DebugModeTellsEveryStepInTheFormatLog) {
  FormatRig rig(1 << 20);
  rig.machine.AddVolume("C:", 0, 1);
  rig.machine.AddVolume("D:", 1, 1);
  rig.machine.AddVolume("E:", 0, 1).deviceType = platform::FILE_DEVICE_CD_ROM;
  rig.machine.AddVolume("G:", 0, 3).numberError = platform::ERROR_INVALID_FUNCTION;
  rig.log.logs.DebugMode = true;

  VolumeHandleList handles;
  EXPECT_TRUE(LockDeviceVolumes(rig.session, 0, handles));
  const QString asking = "Получение данных устройства...";
  EXPECT_EQ(rig.Log(), QStringList({"Поиск разделов...", "Готово.",
                                    asking, "Готово.",
                                    "Найдено разделов C:      Тип устройства: 7   № устройства: 0   Раздел: 1",
                                    "Блокировка \\\\.\\C:", "Получил дескриптор!",
                                    "Блокировка тома...", "Готово.",
                                    "Размонтирование тома...", "Готово.",
                                    "Расширение Ввода/Вывода...", "Готово.",
                                    asking, "Готово.",
                                    "Найдено разделов D:      Тип устройства: 7   № устройства: 1   Раздел: 1",
                                    asking, "Готово.",
                                    "Найдено разделов E:      Тип устройства: 2   № устройства: 0   Раздел: 1",
                                    asking, "Готово."}));
  EXPECT_TRUE(rig.log.view.debug.isEmpty());
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_TRUE(rig.machine.volumes[0].locked);

  ReleaseDeviceVolumes(rig.machine, handles);
  EXPECT_TRUE(handles.empty());
  EXPECT_FALSE(rig.machine.volumes[0].locked);
  EXPECT_EQ(rig.machine.OpenHandleCount(), 1);
}

TEST(LockDeviceVolumes, UnopenableVolumeGivesTheBareLineInDebugModeToo) {
  FormatRig rig(1 << 20);
  rig.machine.AddVolume("C:", 0, 1).accessOpenError = platform::ERROR_SHARING_VIOLATION;
  rig.log.logs.DebugMode = true;
  VolumeHandleList handles;
  EXPECT_FALSE(LockDeviceVolumes(rig.session, 0, handles));
  EXPECT_EQ(rig.Log().mid(rig.Log().size() - 2), QStringList({"Блокировка \\\\.\\C:", "(bare) Недопустимый дескриптор"}));
  EXPECT_TRUE(handles.empty());
}

}  // namespace
}  // namespace bramlex::format
