// The read-back after a run's writes, and how a run started from the format
// button ends: its result, its verification and the look of the progress bar.
#include "format/read_back.h"

#include <gtest/gtest.h>

#include "format/failed_sectors.h"
#include "format/format_preparation.h"
#include "format/read_sense.h"
#include "format/run_report.h"
#include "format/testing/format_rig.h"
#include "format/write_errors.h"
#include "format/zero_fill.h"
#include "platform/sim/sim_scsi_drive.h"
#include "platform/win_errors.h"

namespace bramlex::format {
namespace {

using platform::sim::LostRange;
using platform::sim::WriteFault;
using testing::FormatRig;

const QString kCompleted = QStringLiteral("Низкоуровневое форматирование завершено.");

RunResult Start(FormatRig& rig) {
  return StartLowLevelFormat(rig.session, rig.findings, rig.view, rig.clock, "[1]  SIM DISK 0",
                             ReportTarget::Nowhere());
}

// The format log from the engine's closing line on.
QStringList Ending(const FormatRig& rig) {
  const QStringList log = rig.Log();
  return log.mid(log.indexOf(kCompleted));
}

TEST(ReadBack, FindsExactlyTheSectorsADiskThatLiesDidNotStore) {
  FormatRig rig(1 << 20);
  rig.drive().lostWrites = {LostRange{100 * 512, 103 * 512}, LostRange{2'000 * 512, 2'001 * 512}};
  rig.view.verify = true;
  const RunResult result = Start(rig);

  // Every write said it was done; the read-back found the lie, and the run failed.
  EXPECT_EQ(result.outcome, RunOutcome::VerificationFailed);
  ASSERT_TRUE(result.verify.has_value());
  EXPECT_EQ(*result.verify, (VerifyResult{2'048, 4, 100, 0, true}));
  EXPECT_EQ(Ending(rig),
            QStringList({kCompleted, "Проверка... ", "Проверка: не содержат нули 4 из 2048 секторов, первый — LBA 100.",
                         "Длительность: 0:00:00", "", "Запомнить для создания новых разделов."}));
  EXPECT_EQ(rig.view.controls.mid(rig.view.controls.indexOf("normal")),
            QStringList({"normal", "error", "stop off", "actions on"}));
  EXPECT_EQ(rig.view.percentTexts.back(), "100% завершено");
}

TEST(ReadBack, OfACleanRunFindsEverySectorZeroAndTheBarEndsPaused) {
  FormatRig rig(20 * 1'048'576, -1, 4096, 4096);  // three reads of up to 8 MiB
  rig.view.verify = true;
  const RunResult result = Start(rig);
  ASSERT_TRUE(result.verify.has_value());
  EXPECT_EQ(*result.verify, (VerifyResult{5'120, 0, std::nullopt, 0, true}));
  EXPECT_EQ(Ending(rig).mid(1, 2), QStringList({"Проверка... ", "Проверка: все 5120 секторов содержат нули."}));
  EXPECT_EQ(rig.view.controls.at(rig.view.controls.indexOf("normal") + 1), "paused");
  EXPECT_EQ(rig.view.positionTexts.back(), "Текущий сектор: 5120");
}

TEST(ReadBack, StopsAfterTheReadDuringWhichStopWasPressed) {
  FormatRig rig(20 * 1'048'576);
  rig.view.verify = true;
  rig.view.onPump = [&](int) {
    if (rig.log.view.format.last().endsWith("Проверка... ")) rig.view.stop = true;
  };
  const RunResult result = Start(rig);
  // The read-back was asked for and did not reach its end.
  EXPECT_EQ(result.outcome, RunOutcome::Cancelled);
  ASSERT_TRUE(result.verify.has_value());
  EXPECT_EQ(*result.verify, (VerifyResult{16'384, 0, std::nullopt, 0, false}));
  EXPECT_EQ(Ending(rig).mid(1, 2),
            QStringList({"Проверка... ", "Проверка отменена со смещением 8,388,608    LBA 16,384"}));
  EXPECT_FALSE(rig.view.stop);
  EXPECT_EQ(rig.view.positionTexts.back(), "Текущий сектор: 16,384");
}

TEST(ReadBack, NamesTheUnreadableSectorsExactlyWithTheDevicesError) {
  struct Case {
    const char* name;
    uint32_t error;
    std::vector<FailedRange> unreadable;
    QString lastLine;
  };
  // A medium error is narrowed down to its 8 sectors; a device that is not
  // ready says nothing of single sectors, so its whole read stays unproven.
  for (const Case& c :
       {Case{"medium error",
             platform::ERROR_CRC,
             {{40'000, 8, platform::ERROR_CRC}},
             "Проверка: не прочитаны 8 из 49,152 секторов, первый — LBA 40,000, диапазонов: 1."},
        Case{"not ready",
             platform::ERROR_NOT_READY,
             {{32'768, 16'384, platform::ERROR_NOT_READY}},
             "Проверка: не прочитаны 16,384 из 49,152 секторов, первый — LBA 32,768, диапазонов: 1."}}) {
    SCOPED_TRACE(c.name);
    FormatRig rig(24 * 1'048'576);
    rig.drive().readFaults.push_back(WriteFault{40'000 * 512, 40'008 * 512, c.error});
    rig.view.verify = true;
    const RunResult result = Start(rig);

    EXPECT_EQ(result.outcome, RunOutcome::VerificationFailed);
    ASSERT_TRUE(result.verify.has_value());
    EXPECT_EQ(result.verify->unreadable, c.unreadable);
    EXPECT_EQ(result.verify->unreadableSectors, c.unreadable.front().sectors);
    EXPECT_EQ(result.verify->FirstUnreadableLba(), c.unreadable.front().firstLba);
    // Every sector that could be read was checked.
    EXPECT_EQ(result.verify->sectorsChecked, 49'152 - c.unreadable.front().sectors);
    const QString error = QStringLiteral("Ошибка чтения со смещением 16,777,216:   ") + ErrorCodeText(c.error);
    const QStringList ending = Ending(rig);
    ASSERT_GE(ending.size(), 5);
    EXPECT_EQ(ending.mid(1, 4),
              QStringList({"Проверка... ", error, UnreadRangeLine(c.unreadable.front()), c.lastLine}));
  }
}

// On a SCSI disk the narrowed sectors carry the drive's sense of their
// failure: in the log line that names them, the report's ranges and its text.
TEST(ReadBack, TellsTheSenseOfTheUnreadableSectorsOfAScsiDisk) {
  FormatRig rig(24 * 1'048'576);
  rig.drive().handler =
      platform::sim::ScsiDriveHandler(rig.machine, 0, std::make_shared<platform::sim::SimScsiDevice>());
  rig.drive().readFaults.push_back(WriteFault{40'000 * 512, 40'008 * 512, platform::ERROR_CRC});
  rig.view.verify = true;
  const RunResult result = Start(rig);

  EXPECT_EQ(result.outcome, RunOutcome::VerificationFailed);
  ASSERT_TRUE(result.verify.has_value());
  const FailedRange unread{40'000, 8, platform::ERROR_CRC, platform::ScsiSense{0x03, 0x11, 0x00}};
  EXPECT_EQ(result.verify->unreadable, std::vector<FailedRange>{unread});
  EXPECT_EQ(
      UnreadRangeLine(unread),
      "    не прочитаны секторы LBA 40,000–40,007 (8), накопитель: MEDIUM ERROR, 11h/00h: Unrecovered read error");
  EXPECT_TRUE(rig.Log().contains(UnreadRangeLine(unread)));

  const ReportedDevice device{"/dev/sdb", "SIM SAS", "S1", "1.0", "SAS", 512, 49'152};
  const Json json = ParseJson(RunReportJson(device, result));
  EXPECT_EQ(json["verify"]["unreadable"][0]["sense"]["key_name"], "MEDIUM ERROR");
  EXPECT_EQ(json["verify"]["unreadable"][0]["sense"]["asc"], 0x11);
  EXPECT_TRUE(
      RunReportText(device, result)
          .contains("LBA 40,000–40,007 (8), ошибка 23, накопитель: MEDIUM ERROR, 11h/00h: Unrecovered read error"))
      << RunReportText(device, result).toStdString();
}

TEST(ReadBack, IsLeftOutWhenNotAskedForOrWhenTheWritesDidNotGoThrough) {
  struct Case {
    const char* name;
    bool verify;
    bool vanish;
    RunOutcome outcome;
    const char* endState;
  };
  for (const Case& c : {Case{"not asked", false, false, RunOutcome::Completed, "paused"},
                        Case{"device gone", true, true, RunOutcome::Aborted, "error"}}) {
    SCOPED_TRACE(c.name);
    FormatRig rig(1 << 20);
    rig.view.verify = c.verify;
    if (c.vanish) rig.drive().vanishAfterWrites = 3;
    const RunResult result = Start(rig);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_FALSE(result.verify.has_value());
    EXPECT_FALSE(rig.Log().contains("Проверка... "));
    EXPECT_EQ(rig.view.controls.at(rig.view.controls.indexOf("normal") + 1), c.endState);
  }
}

TEST(StartLowLevelFormat, SectorsLeftUnwrittenEndTheBarInTheErrorLook) {
  FormatRig rig(1 << 20);
  rig.drive().writeFaults.push_back(WriteFault{4'096, 4'608, platform::ERROR_IO_DEVICE});
  const RunResult result = Start(rig);
  EXPECT_EQ(result.outcome, RunOutcome::CompletedWithErrors);
  EXPECT_EQ(rig.view.controls.at(rig.view.controls.indexOf("normal") + 1), "error");
}

TEST(StartLowLevelFormat, IsRefusedWithoutConfirmationOrWhenAVolumeCannotBeLocked) {
  for (const bool confirmed : {false, true}) {
    SCOPED_TRACE(confirmed ? "volume busy" : "not confirmed");
    FormatRig rig(24'000'000);
    rig.view.quick = true;
    rig.view.answer = confirmed ? kIdYes : kIdCancel;
    rig.machine.AddVolume("C:", 0, 1).lockError = platform::ERROR_ACCESS_DENIED;
    const RunResult result = Start(rig);
    EXPECT_EQ(result.outcome, RunOutcome::Refused);
    EXPECT_TRUE(result.quick);
    EXPECT_EQ(result.endByte, kQuickWipeBytes);
    EXPECT_EQ(result.bytesWritten, 0);
    EXPECT_TRUE(rig.machine.writes.empty());
  }
}

}  // namespace
}  // namespace bramlex::format
