// Self-tests on simulated drives: start, progress, the log and its entries,
// failures and the abort, for ATA and NVMe; and the log's ring order.
#include <gtest/gtest.h>

#include "ata/self_test.h"
#include "ata/testing/report_harness.h"
#include "ata/testing/smart_data.h"
#include "drive_report/self_test_report.h"
#include "drive_report/smart_report.h"
#include "nvme/testing/nvme_fixtures.h"
#include "platform/ata_commands.h"
#include "platform/nvme_self_test_command.h"

namespace bramlex::report {
namespace {

using ata::testing::ReportHarness;
using ata::testing::SmartData;

// An ATA disk with self-tests, 1234 power-on hours and qemu's polling times.
void GiveSelfTests(ReportHarness& h) {
  h.ata->smartData = SmartData({{9, 100, 100, {0xD2, 0x04, 0, 0, 0, 0}}});
  h.ata->smartData[367] = 0x19;
  h.ata->smartData[372] = 2;
  h.ata->smartData[373] = 54;
}

TEST(AtaSelfTest, RunsWithProgressAndIsLogged) {
  ReportHarness h(platform::BusTypeSata, 0);
  GiveSelfTests(h);
  EXPECT_EQ(ReadSelfTestProgress(h.session).Text(), "Самопроверок еще не было.");

  const SelfTestCommandResult started = RunSelfTestCommand(h.session, SelfTestKind::Short);
  EXPECT_TRUE(started.accepted);
  EXPECT_EQ(started.message, "Самопроверка запущена: короткая. Накопитель оценивает ее длительность в 2 мин.");
  EXPECT_EQ(h.ata->runningRoutine, platform::kSelfTestShort);

  SelfTestProgress progress = ReadSelfTestProgress(h.session);
  EXPECT_TRUE(progress.running);
  EXPECT_EQ(progress.percentDone, 60);
  EXPECT_EQ(progress.Text(), "Самопроверка выполняется: готово 60%.");
  progress = ReadSelfTestProgress(h.session);
  EXPECT_FALSE(progress.running);
  ASSERT_TRUE(progress.newest.has_value());
  EXPECT_EQ(progress.Text(), "Последняя самопроверка (короткая): завершена без ошибок, при 1234 ч. работы.");

  const SmartReadings readings = ReadSmart(h.session);
  const QStringList body = SmartReportBody(readings);
  const auto at = body.indexOf("Журнал самопроверок:");
  ASSERT_GE(at, 0) << body.join('\n').toStdString();
  EXPECT_EQ(body[at + 3].simplified(), "1 короткая завершена без ошибок 1234 -");
  const Json log = SmartReportJson(readings).at("self_tests");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].at("type").get<QString>(), "short");
  EXPECT_EQ(log[0].at("status").get<QString>(), "completed");
  EXPECT_EQ(log[0].at("power_on_hours").get<int64_t>(), 1234);
}

TEST(AtaSelfTest, FailureNamesItsAddressAndAbortEndsTheTest) {
  ReportHarness h(platform::BusTypeSata, 0);
  GiveSelfTests(h);
  h.ata->selfTestOutcome = 7;
  h.ata->selfTestFailingLba = 123456;
  ASSERT_TRUE(RunSelfTestCommand(h.session, SelfTestKind::Extended).accepted);
  ReadSelfTestProgress(h.session);
  SelfTestProgress progress = ReadSelfTestProgress(h.session);
  ASSERT_TRUE(progress.newest.has_value());
  EXPECT_TRUE(progress.newest->failed);
  EXPECT_EQ(progress.Text(),
            "Последняя самопроверка (расширенная): ошибка чтения, при 1234 ч. работы, LBA ошибки 123456.");

  ASSERT_TRUE(RunSelfTestCommand(h.session, SelfTestKind::Conveyance).accepted);
  const SelfTestCommandResult aborted = RunSelfTestCommand(h.session, SelfTestKind::Abort);
  EXPECT_TRUE(aborted.accepted);
  EXPECT_EQ(aborted.message, "Самопроверка прервана.");
  progress = ReadSelfTestProgress(h.session);
  EXPECT_FALSE(progress.running);
  EXPECT_EQ(progress.newest->statusKey, "aborted");
  EXPECT_EQ(progress.newest->typeKey, "conveyance");
  EXPECT_EQ(AtaSelfTestEntries(h.ata->selfTestLog).size(), 2u);
}

TEST(AtaSelfTest, ADiskWithoutSelfTestsRefusesAndShowsNoLog) {
  ReportHarness h(platform::BusTypeSata, 0);
  h.ata->smartData = SmartData({{9, 100, 100, {1, 0, 0, 0, 0, 0}}});
  const SelfTestCommandResult result = RunSelfTestCommand(h.session, SelfTestKind::Short);
  EXPECT_FALSE(result.accepted);
  EXPECT_TRUE(result.message.startsWith("Накопитель не принял команду самопроверки"));
  EXPECT_TRUE(SmartReportBody(ReadSmart(h.session)).contains("Журнал самопроверок недоступен."));
  EXPECT_TRUE(SmartReportJson(ReadSmart(h.session)).at("self_tests").is_null());
}

TEST(AtaSelfTestLog, NewestFirstAroundTheRing) {
  ata::AtaDataBlock log{};
  // 21 descriptors; the newest is number 2, so number 1 comes next and then 21 back to 3.
  for (size_t slot = 0; slot < 21; ++slot) {
    log[2 + slot * 24] = 1;
    log[2 + slot * 24 + 2] = static_cast<uint8_t>(slot + 1);  // hours = its number
  }
  log[508] = 2;
  const auto entries = ata::DecodeSelfTestLog(log);
  ASSERT_EQ(entries.size(), 21u);
  EXPECT_EQ(entries[0].powerOnHours, 2);
  EXPECT_EQ(entries[1].powerOnHours, 1);
  EXPECT_EQ(entries[2].powerOnHours, 21);
  EXPECT_EQ(entries[20].powerOnHours, 3);
  log[508] = 0;
  EXPECT_TRUE(ata::DecodeSelfTestLog(log).empty());
}

struct NvmeSelfTestHarness : nvme::testing::NvmeHarness {
  NvmeSelfTestHarness() { nvme->selfTestLog = nvme::NvmeSelfTestBlock{}; }
};

TEST(NvmeSelfTest, RunsWithProgressAndIsLogged) {
  NvmeSelfTestHarness h;
  ASSERT_TRUE(RunSelfTestCommand(h.session, SelfTestKind::Short).accepted);
  const auto commands = h.machine.RequestsWithCode(platform::IOCTL_STORAGE_PROTOCOL_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(platform::ParseNvmeSelfTestRequest(commands[0].input), platform::kNvmeSelfTestShort);
  EXPECT_FALSE(RunSelfTestCommand(h.session, SelfTestKind::Conveyance).accepted);
  EXPECT_FALSE(RunSelfTestCommand(h.session, SelfTestKind::Extended).accepted);  // one test at a time

  SelfTestProgress progress = ReadSelfTestProgress(h.session);
  EXPECT_TRUE(progress.running);
  EXPECT_EQ(progress.percentDone, 50);
  progress = ReadSelfTestProgress(h.session);
  EXPECT_FALSE(progress.running);
  ASSERT_TRUE(progress.newest.has_value());
  EXPECT_EQ(progress.newest->typeKey, "short");
  EXPECT_EQ(progress.newest->statusKey, "completed");

  h.nvme->selfTestResult = 7;
  h.nvme->selfTestFailingLba = 4096;
  ASSERT_TRUE(RunSelfTestCommand(h.session, SelfTestKind::Extended).accepted);
  ReadSelfTestProgress(h.session);
  progress = ReadSelfTestProgress(h.session);
  EXPECT_EQ(progress.newest->statusKey, "failed_segment");
  EXPECT_EQ(progress.newest->failingLba, 4096u);

  const SmartReadings readings = ReadSmart(h.session);
  const Json log = SmartReportJson(readings).at("self_tests");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].at("type").get<QString>(), "extended");
  EXPECT_EQ(log[1].at("status").get<QString>(), "completed");
  EXPECT_TRUE(SmartReportBody(readings).contains("Журнал самопроверок:"));
}

TEST(NvmeSelfTest, AbortAndADriveWithoutSelfTests) {
  NvmeSelfTestHarness h;
  ASSERT_TRUE(RunSelfTestCommand(h.session, SelfTestKind::Extended).accepted);
  ASSERT_TRUE(RunSelfTestCommand(h.session, SelfTestKind::Abort).accepted);
  const SelfTestProgress progress = ReadSelfTestProgress(h.session);
  ASSERT_TRUE(progress.newest.has_value());
  EXPECT_EQ(progress.newest->statusKey, "aborted");

  nvme::testing::NvmeHarness without;
  EXPECT_FALSE(RunSelfTestCommand(without.session, SelfTestKind::Short).accepted);
  EXPECT_FALSE(ReadSelfTestProgress(without.session).known);
  EXPECT_TRUE(SmartReportBody(ReadSmart(without.session)).contains("Журнал самопроверок недоступен."));
}

}  // namespace
}  // namespace bramlex::report
