#include <gtest/gtest.h>

#include "drive_report/wipe_health_note.h"
#include "nvme/testing/nvme_fixtures.h"
#include "platform/nvme_structs.h"

namespace bramlex::report {
namespace {

SmartReadings NvmeReadings(uint8_t criticalWarning) {
  nvme::NvmeHealthBlock block = nvme::testing::QemuHealth();
  auto log = platform::ReadLayout<platform::NVME_HEALTH_INFO_LOG>(block);
  log.CriticalWarning = criticalWarning;
  platform::WriteLayout(std::span<uint8_t>(block), log);
  SmartReadings readings;
  readings.protocol = DriveProtocol::Nvme;
  readings.nvmeHealth = block;
  return readings;
}

TEST(WipeHealthNote, AFailingDiskIsNamedWithItsFirstReasonAndAHealthyOneNotAtAll) {
  const QString failing = WipeHealthNote(NvmeReadings(0x04));  // reliability degraded
  EXPECT_TRUE(failing.startsWith(QStringLiteral("Внимание: по данным S.M.A.R.T. диск неисправен (")));
  EXPECT_EQ(failing.count(QLatin1Char('(')), 1);
  EXPECT_TRUE(failing.endsWith(QStringLiteral("; очистка может не завершиться.")));
  EXPECT_EQ(VerdictOf(NvmeReadings(0x04)).verdict, Verdict::Failing);

  EXPECT_TRUE(WipeHealthNote(NvmeReadings(0)).isEmpty());
  // A drive that cannot say is not called failing.
  SmartReadings unread;
  unread.protocol = DriveProtocol::Nvme;
  EXPECT_TRUE(WipeHealthNote(unread).isEmpty());
}

}  // namespace
}  // namespace bramlex::report
