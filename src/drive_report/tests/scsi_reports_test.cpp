// The reports of a SAS disk: the details tab keeps the lines for a drive
// without IDENTIFY and adds what the disk says through SCSI; the console's
// JSON comes from the same fields.

#include <gtest/gtest.h>

#include <functional>

#include "drive_report/details_report.h"
#include "drive_report/drive_protocol.h"
#include "drive_report/report_text.h"
#include "drive_report/scsi_identity_fields.h"
#include "drive_report/self_test_report.h"
#include "drive_report/smart_report.h"
#include "platform/scsi_structs.h"
#include "scsi/testing/scsi_harness.h"

namespace bramlex::report {
namespace {

using scsi::testing::ScsiHarness;

TEST(ScsiReports, TheDetailsOfASasDiskFollowTheLineForADriveWithoutIdentify) {
  ScsiHarness h;
  // The exponent counts powers of two of logical sectors per physical one: 512 x 2^3 = 4096 bytes.
  h.scsi->physicalBlockExponent = 3;
  ASSERT_EQ(ProtocolOf(h.session), DriveProtocol::Scsi);
  ShowDeviceDetails(h.session);
  // The capacity is 1,000,000 sectors x 512 = 512,000,000 bytes. The comparison covers the whole
  // body, so the order of the lines counts too.
  EXPECT_EQ(
      ScsiHarness::Body(h.log.view.details),
      QStringList({"Сведения для этого устройства недоступны.", " ", "SCSI:", "Производитель: SEAGATE",
                   "Модель: ST600MM0006", "Редакция прошивки: B001", "Серийный №: S0M00001",
                   "WWN (NAA): 0x5000c50012345678", "Порт SAS: 0x5000c50012345679", "Логический сектор: 512 байт",
                   "Физический сектор: 4096 байт", "Секторов: 1,000,000", "Полный объем устройства: 512,000,000 байт",
                   "Защита данных (PI): нет", "Носитель: жёсткий диск, 10000 об/мин", "Форм-фактор: 3,5\""}));
}

TEST(ScsiReports, AnArrayBlockSizeIsNamedAndTheJsonCarriesTheSameFields) {
  // 1000 sectors of 520 bytes, hence the 520,000 bytes of capacity in the JSON below.
  ScsiHarness h(1000, 520);
  // In SCSI a rotation rate of 1 is the code for a medium that does not rotate, not one turn a
  // minute. That is why the medium becomes solid state and the JSON rate is null.
  h.scsi->rotationRate = 1;
  h.scsi->protectionType = 1;
  ShowDeviceDetails(h.session);
  const QStringList body = ScsiHarness::Body(h.log.view.details);
  EXPECT_TRUE(body.contains(
      "Логический сектор: 520 байт (нестандартный размер дисковых массивов; можно переформатировать в 512 байт)"));
  EXPECT_TRUE(body.contains("Защита данных (PI): тип 1 (по 8 байт защиты на сектор)"));
  EXPECT_TRUE(body.contains("Носитель: твердотельный накопитель"));
  const Json json = ScsiIdentityJson(h.session);
  EXPECT_EQ(json["logical_block_size"], 520);
  EXPECT_EQ(json["array_block_size"], true);
  EXPECT_EQ(json["protection_type"], 1);
  EXPECT_EQ(json["medium"], "solid_state");
  EXPECT_TRUE(json["rotation_rate"].is_null());
  EXPECT_EQ(json["capacity_bytes"], 520000);
  EXPECT_EQ(json["wwn"], "0x5000c50012345678");
}

// The chooser's tooltip: what the disk says through SCSI, asked through the
// chosen disk's own handle or one of its own for any other disk; nothing for
// a disk that is no SCSI disk.
TEST(ScsiReports, TheChoosersTipGivesTheScsiIdentityOfEverySasDisk) {
  ScsiHarness h(70'000, 520);
  // The tip is shorter than the details tab: the SAS port, the capacity, the medium and the remark
  // on array sector sizes are left out.
  const QStringList expected{"Производитель: SEAGATE",        "Модель: ST600MM0006",
                             "Редакция прошивки: B001",       "Серийный №: S0M00001",
                             "WWN (NAA): 0x5000c50012345678", "Логический сектор: 520 байт",
                             "Физический сектор: 520 байт"};
  EXPECT_EQ(ScsiToolTipLines(h.session, h.session.DeviceTable[1]), expected);
  // Not chosen: the tip opens the disk for the question and closes it again.
  const int open = h.machine.OpenHandleCount();
  // The chosen flag is cleared while the table entry stays, so the same disk now has to be reached
  // through a handle of the tip's own. The count taken before shows that this handle is closed
  // again.
  h.session.DeviceChosen = false;
  EXPECT_EQ(ScsiToolTipLines(h.session, h.session.DeviceTable[1]), expected);
  EXPECT_EQ(h.machine.OpenHandleCount(), open);
  // An ATA disk behind the adapter, and a disk that does not answer, have none.
  h.session.DeviceTable[1].IdentifyData.Model = QStringLiteral("ATA ST4000DM000-1F21");
  EXPECT_EQ(ScsiToolTipLines(h.session, h.session.DeviceTable[1]), QStringList());
  // The SCSI model is put back first; otherwise the empty answer below would be due to the ATA
  // name and not to the silent disk.
  h.session.DeviceTable[1].IdentifyData.Model = QStringLiteral("SEAGATE ST600MM0006");
  h.machine.drives[0].handler = nullptr;
  EXPECT_EQ(ScsiToolTipLines(h.session, h.session.DeviceTable[1]), QStringList());
}

// The choice rests on the device table, by bus type and model together. A model that begins with
// "ATA" is a SATA disk translated by the adapter, and on a USB bus even a SCSI-looking model goes
// the ATA way.
TEST(ScsiReports, AnAtaDiskBehindASasAdapterIsAskedTheAtaWay) {
  ScsiHarness h;
  h.session.DeviceTable[1].IdentifyData.Model = QStringLiteral("ATA ST4000DM000-1F21");
  EXPECT_EQ(ProtocolOf(h.session), DriveProtocol::Ata);
  h.session.DeviceTable[1].IdentifyData.BusType = platform::BusTypeUsb;
  h.session.DeviceTable[1].IdentifyData.Model = QStringLiteral("SEAGATE ST600MM0006");
  EXPECT_EQ(ProtocolOf(h.session), DriveProtocol::Ata);
}

}  // namespace
}  // namespace bramlex::report

namespace bramlex::report {
namespace {

using scsi::testing::ScsiHarness;

TEST(ScsiHealth, TheSmartTabShowsTheLogPagesTheVerdictAndTheSelfTests) {
  ScsiHarness h;
  // The counters are corrected, uncorrected and bytes processed: 5,000,000,000,000 bytes are shown
  // as 5000 GB, counted in powers of ten.
  h.scsi->readErrors = platform::sim::SimScsiErrorCounters{12, 0, 5'000'000'000'000};
  // A short test that ended without error at 11990 hours. UINT64_MAX stands for no failing address
  // and is printed as "-", not as a number.
  h.scsi->selfTests = {{1, 0, 11990, UINT64_MAX, 0, 0, 0}};
  ShowSmartReport(h.session);
  EXPECT_EQ(
      ScsiHarness::Body(h.log.view.smart),
      QStringList(
          {"Состояние: исправен", "  накопитель не предсказывает отказ", " ", "Предсказание отказа: нет",
           "Температура: 35 °C (допустимая накопителем: 60 °C)", "Циклы пуска-останова: 100 из допустимых 50,000",
           "Ошибки чтения: исправлено 12, не исправлено 0 (обработано 5000 ГБ)",
           "Ошибки записи: исправлено 0, не исправлено 0 (обработано 0 ГБ)",
           "Ошибки проверки: исправлено 0, не исправлено 0 (обработано 0 ГБ)",
           "Фоновое сканирование: проходов 12, найдено ошибок носителя 0", " ", "Журнал самопроверок:",
           " N   Тип                 Результат                              Часы работы      LBA ошибки", TableRule(),
           " 1   короткая            завершена без ошибок                         11990               -", " "}));
  const Json json = SmartReportJson(ReadSmart(h.session));
  EXPECT_EQ(json["scsi_health"]["temperature"], 35);
  EXPECT_EQ(json["scsi_health"]["read_errors"]["corrected"], 12);
  // A value the disk does not report is null in the JSON, so a reader can tell it from 0% used.
  EXPECT_TRUE(json["scsi_health"]["percentage_used"].is_null());
  EXPECT_EQ(json["health"]["verdict"], "good");
  EXPECT_EQ(json["self_tests"][0]["type"], "short");
}

// The limits count as reached when they are met: 50,000 start-stop cycles of 50,000 and 100% of
// the life used both give "worn". Only the prediction of failure itself gives "failing"; a missing
// exceptions page leaves the verdict good but adds a reason that says so.
TEST(ScsiHealth, EachFindingGivesItsVerdictAndReason) {
  const struct Case {
    const char* what;
    // It alters the simulated disk in place, so it has to run before ReadSmart() collects the
    // values.
    std::function<void(platform::sim::SimScsiDevice&)> change;
    Verdict verdict;
    QString reason;
  } cases[] = {
      {"failure predicted",
       [](auto& d) {
         // ASC 5Dh is the disk's own prediction that it will fail, so it outranks the other
         // findings here.
         d.informationalException = {{0x5D, 0x01}};
       },
       Verdict::Failing, "накопитель предсказывает отказ: предсказан отказ носителя (ASC 5Dh/01h)"},
      {"temperature warning",
       [](auto& d) {
         // ASC 0Bh is a warning, not a prediction of failure, hence the milder verdict.
         d.informationalException = {{0x0B, 0x01}};
       },
       Verdict::Worn, "накопитель сообщает: предупреждение: превышена заданная температура (ASC 0Bh/01h)"},
      {"uncorrected reads",
       [](auto& d) {
         d.readErrors = platform::sim::SimScsiErrorCounters{0, 3, 0};
       },
       Verdict::Worn, "неисправленные ошибки чтения: 3"},
      {"hot", [](auto& d) { d.temperature = 61; }, Verdict::Worn,
       "температура 61 °C не ниже допустимой накопителем (60 °C)"},
      {"start-stop cycles used up", [](auto& d) { d.startStopCycles = 50000; }, Verdict::Worn,
       "циклы пуска-останова: 50000, не меньше допустимых 50000"},
      {"solid state worn out", [](auto& d) { d.percentageUsed = 100; }, Verdict::Worn, "ресурс израсходован: 100%"},
      {"background scan", [](auto& d) { d.backgroundScanDefects = 2; }, Verdict::Worn,
       "фоновое сканирование нашло ошибки носителя: 2"},
      {"no exceptions page", [](auto& d) { d.informationalException.reset(); }, Verdict::Good,
       "накопитель не ведет журнал информационных исключений: своего предсказания отказа он не сообщает"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new harness for each case keeps the change of one case out of the next.
    ScsiHarness h;
    c.change(*h.scsi);
    const HealthVerdict v = VerdictOf(ReadSmart(h.session));
    EXPECT_EQ(v.verdict, c.verdict);
    // The reason has to be among those listed, not the sole one, so further reasons do not break a
    // case.
    EXPECT_TRUE(v.reasons.contains(c.reason)) << v.reasons.join(QStringLiteral(" | ")).toStdString();
  }
}

TEST(ScsiHealth, ADiskWithoutLogPagesIsUnknown) {
  ScsiHarness h;
  // A disk that gives no log pages must not pass for healthy: the verdict is unknown, with the
  // reason below it.
  h.machine.drives[0].handler = nullptr;
  ShowSmartReport(h.session);
  EXPECT_EQ(ScsiHarness::Body(h.log.view.smart),
            QStringList({"SMART не поддерживается на этом устройстве.", "Состояние: неизвестно",
                         "  накопитель не отдает журналы (LOG SENSE)", " "}));
}

TEST(ScsiSelfTests, AShortTestRunsShowsItsProgressAndLandsInTheLog) {
  ScsiHarness h;
  const SelfTestCommandResult started = RunSelfTestCommand(h.session, SelfTestKind::Short);
  EXPECT_TRUE(started.accepted) << started.message.toStdString();
  // The machine records the requests it receives. The newest pass-through request is the one that
  // started the test, so it must be read before any progress query adds more.
  const auto cdbs = h.machine.RequestsWithCode(platform::IOCTL_SCSI_PASS_THROUGH_DIRECT);
  const auto sptd = platform::ReadLayout<platform::SCSI_PASS_THROUGH_DIRECT>(cdbs.back().input);
  // The command is SEND DIAGNOSTIC, 1Dh. The self-test code sits in the top three bits of byte 1,
  // so code 1 for a background short test gives 1 << 5 = 0x20. CdbLength cuts the comparison to
  // the six bytes in use, as the array has room for longer commands.
  EXPECT_EQ(std::vector<uint8_t>(sptd.Cdb, sptd.Cdb + sptd.CdbLength),
            (std::vector<uint8_t>{0x1D, 0x20, 0, 0, 0, 0}));  // sg_senddiag -S 1
  // Sleep moves the simulated clock: 30 s is half of the short test, which gives the 50% below.
  h.machine.Sleep(30000);
  SelfTestProgress progress = ReadSelfTestProgress(h.session);
  EXPECT_TRUE(progress.running);
  EXPECT_EQ(progress.percentDone, 50);
  EXPECT_EQ(progress.Text(), "Самопроверка выполняется: готово 50%.");
  EXPECT_FALSE(RunSelfTestCommand(h.session, SelfTestKind::Extended).accepted);  // one at a time
  // Together with the first wait this makes 61 s, just past the end of the test.
  h.machine.Sleep(31000);
  progress = ReadSelfTestProgress(h.session);
  EXPECT_FALSE(progress.running);
  // newest is empty when the log has no entry, so it is checked before it is dereferenced.
  ASSERT_TRUE(progress.newest);
  EXPECT_EQ(progress.newest->statusKey, "completed");
  EXPECT_EQ(progress.Text(), "Последняя самопроверка (короткая): завершена без ошибок, при 12000 ч. работы.");
}

// A front end that waits on its own clock (the console's --wait, the window's
// timer) still sees the simulated test end: it goes half of the way at each look.
TEST(ScsiSelfTests, ATestFollowedWithoutTheMachinesClockEndsAsItIsAsked) {
  ScsiHarness h;
  ASSERT_TRUE(RunSelfTestCommand(h.session, SelfTestKind::Short).accepted);
  // The two equal lines are not a repetition: the query itself moves the test forward when the
  // clock stands still. The first two looks find it running, the third finds it finished.
  EXPECT_TRUE(ReadSelfTestProgress(h.session).running);
  EXPECT_TRUE(ReadSelfTestProgress(h.session).running);
  const SelfTestProgress progress = ReadSelfTestProgress(h.session);
  EXPECT_FALSE(progress.running);
  ASSERT_TRUE(progress.newest);
  EXPECT_EQ(progress.newest->statusKey, "completed");
}

TEST(ScsiSelfTests, AFailedExtendedTestNamesItsAddressAndAnAbortIsLogged) {
  ScsiHarness h;
  // The result code and the address are set before the start, so that the test to come ends with a
  // failure at LBA 123456.
  h.scsi->selfTestResult = 7;
  h.scsi->selfTestFailingLba = 123456;
  ASSERT_TRUE(RunSelfTestCommand(h.session, SelfTestKind::Extended).accepted);
  // 601 s of simulated time are enough for the extended test to end; the short one needs about a
  // minute.
  h.machine.Sleep(601000);
  SelfTestProgress progress = ReadSelfTestProgress(h.session);
  ASSERT_TRUE(progress.newest);
  EXPECT_TRUE(progress.newest->failed);
  EXPECT_EQ(progress.newest->failingLba, 123456u);
  // The failed test is over, so a new one is accepted. It is aborted with no time passed, while it
  // still runs, and its entry then takes the place of the failed one as the newest.
  ASSERT_TRUE(RunSelfTestCommand(h.session, SelfTestKind::Short).accepted);
  ASSERT_TRUE(RunSelfTestCommand(h.session, SelfTestKind::Abort).accepted);
  progress = ReadSelfTestProgress(h.session);
  ASSERT_TRUE(progress.newest);
  EXPECT_EQ(progress.newest->statusKey, "aborted");
  // Conveyance is an ATA self-test with no SCSI counterpart, so the request has to be refused even
  // though no test is running.
  EXPECT_FALSE(RunSelfTestCommand(h.session, SelfTestKind::Conveyance).accepted);
}

}  // namespace
}  // namespace bramlex::report
