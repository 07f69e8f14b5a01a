// bramlex-cli scan: the surface scan on the simulated machine (unreadable
// sectors named to the sector, the JSON report, settings outside the disk)
// and on a loop device of its own (root only) that stays mounted and
// unchanged while every read is held up by strace.

#include <gtest/gtest.h>

#include <QFile>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

#include "cli_run.h"
#include "common/json_document.h"
#include "common/testing/qt_printers.h"
#include "platform/linux/testing/loop_device.h"

namespace bramlex::cli::testing {
namespace {

using platform::linuxbackend::testing::LoopDevice;
using platform::linuxbackend::testing::LoopDevicesUnavailable;
using platform::linuxbackend::testing::TempMount;

const QString kReadOnlyLine =
    QStringLiteral("Проверка поверхности только читает диск: ничего не записывается, тома остаются подключены.");

class CliScanOnSimulatedMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // 64 MiB with sectors 100,000–100,002 unreadable and a mounted volume.
    QFile file(dir_.filePath(QStringLiteral("machine.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"drives": [{"number": 0, "length": 67108864, "busType": 11, "product": "SCAN DISK",
                   "readFaults": [{"begin": 51200000, "end": 51201536, "error": 23}]}],
                   "volumes": [{"name": "E:", "drive": 0, "partition": 1}]})");
    file.close();
    env_ = CliEnvironment(dir_.filePath(QStringLiteral("data")));
    env_.insert(QStringLiteral("BRAMLEX_SIM"), file.fileName());
  }
  CliResult Run(QStringList arguments) {
    arguments << QStringLiteral("--accept-terms");
    return RunCli(arguments, env_);
  }

  QTemporaryDir dir_;
  QProcessEnvironment env_;
};

TEST_F(CliScanOnSimulatedMachine, NamesTheUnreadableSectorsInTextAndJson) {
  const CliResult text = Run({QStringLiteral("scan"), QStringLiteral("0")});
  EXPECT_EQ(text.exitCode, 1) << text.err.toStdString();
  EXPECT_EQ(text.OutLines().value(0), kReadOnlyLine);
  EXPECT_TRUE(text.out.contains(QStringLiteral("\nНечитаемые секторы: 3\n"))) << text.out.toStdString();
  EXPECT_TRUE(text.out.contains(QStringLiteral("  LBA 100,000–100,002 (3): 23 - ")));

  const CliResult json = Run({QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("--json"),
                              QStringLiteral("--block"), QStringLiteral("64")});
  EXPECT_EQ(json.exitCode, 1);
  const Json report = ParseJson(json.out.toUtf8());
  ASSERT_TRUE(report.is_object()) << json.out.toStdString();
  EXPECT_EQ(report["outcome"], "completed");
  EXPECT_EQ(report["block_sectors"], 64);
  EXPECT_EQ(report["blocks_total"], 2048);
  EXPECT_EQ(report["unreadable_sectors"], 3);
  EXPECT_EQ(report["first_unreadable_lba"], 100000);
  EXPECT_EQ(report["unreadable"], Json::array({Json{{"lba", 100000}, {"sectors", 3}, {"error", 23}}}));
}

// The scan's report is saved, and the S.M.A.R.T. verdict of that disk cites its unreadable sectors; the other
// disk's verdict, of the same model, does not.
TEST_F(CliScanOnSimulatedMachine, TheVerdictCitesARecentScanOfTheSameDiskOnly) {
  QFile file(dir_.filePath(QStringLiteral("machine.json")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(R"({"drives": [{"number": 0, "length": 67108864, "busType": 11, "product": "SCAN DISK", "serial": "SCAN1",
                   "readFaults": [{"begin": 51200000, "end": 51201536, "error": 23}]},
                  {"number": 1, "length": 67108864, "busType": 11, "product": "SCAN DISK", "serial": "SCAN2"}]})");
  file.close();
  const CliResult scan = Run({QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("--json")});
  EXPECT_EQ(scan.exitCode, 1) << scan.err.toStdString();
  EXPECT_TRUE(scan.err.contains(QStringLiteral("Отчёт проверки сохранён: "))) << scan.err.toStdString();
  const QString reason = QStringLiteral("нечитаемые секторы, найденные проверкой поверхности ");
  for (const int disk : {0, 1}) {
    SCOPED_TRACE(disk);
    const CliResult smart = Run({QStringLiteral("smart"), QString::number(disk), QStringLiteral("--json")});
    const Json report = ParseJson(smart.out.toUtf8());
    ASSERT_TRUE(report.is_object()) << smart.out.toStdString() << smart.err.toStdString();
    const QString reasons = QString::fromStdString(report.at("health").at("reasons").dump());
    EXPECT_EQ(reasons.contains(reason), disk == 0) << reasons.toStdString();
    if (disk == 0) {
      EXPECT_TRUE(reasons.contains(QStringLiteral(": 3 (первый — LBA 100,000)"))) << reasons.toStdString();
      EXPECT_EQ(report.at("health").at("verdict"), "worn");
    }
  }
}

TEST_F(CliScanOnSimulatedMachine, ARangeWithoutUnreadableSectorsEndsWell) {
  const CliResult result = Run({QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("--from=100"),
                                QStringLiteral("--to"), QStringLiteral("4999"), QStringLiteral("--json")});
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  const Json report = ParseJson(result.out.toUtf8());
  EXPECT_EQ(report["first_lba"], 100);
  EXPECT_EQ(report["last_lba"], 4999);
  EXPECT_EQ(report["unreadable_sectors"], 0);
}

TEST_F(CliScanOnSimulatedMachine, RefusesRangesOutsideTheDiskAndItsOptionsElsewhere) {
  const std::vector<std::pair<QStringList, QString>> cases{
      {{"scan", "0", "--from", "200000"},
       "bramlex-cli: начальный LBA 200,000 вне диска (последний сектор — 131,071)\n"},
      {{"scan", "0", "--from", "10", "--to", "5"}, "bramlex-cli: конечный LBA 5 вне диапазона от 10 до 131,071\n"},
      {{"scan", "0", "--block", "0"}, "bramlex-cli: размер блока должен быть от 1 до 65,536 секторов\n"},
  };
  for (const auto& [arguments, error] : cases) {
    const CliResult result = Run(arguments);
    EXPECT_EQ(result.exitCode, 2) << arguments.join(' ').toStdString();
    EXPECT_EQ(result.err, error);
    EXPECT_TRUE(result.out.isEmpty());
  }
  const CliResult notANumber = Run({QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("--to=-1")});
  EXPECT_EQ(notANumber.exitCode, 2);
  EXPECT_TRUE(notANumber.err.contains(QStringLiteral("параметру --to нужно номер сектора (LBA)")));
  const CliResult elsewhere =
      Run({QStringLiteral("details"), QStringLiteral("0"), QStringLiteral("--from"), QStringLiteral("1")});
  EXPECT_EQ(elsewhere.exitCode, 2);
  EXPECT_TRUE(
      elsewhere.err.contains(QStringLiteral("параметры --from, --to и --block относятся только к команде scan")));
}

TEST(CliScanOnLoopDevice, ReadsAMountedDiskHeldUpByStraceAndLeavesItAsItWas) {
  const std::string reason = LoopDevicesUnavailable();
  if (!reason.empty()) GTEST_SKIP() << reason;
  if (QProcess::execute(QStringLiteral("sh"),
                        {QStringLiteral("-c"), QStringLiteral("command -v strace mkfs.ext4 >/dev/null")}) != 0) {
    GTEST_SKIP() << "needs strace and mkfs.ext4";
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  LoopDevice device(64 * 1024 * 1024);
  ASSERT_TRUE(device.ok());
  ASSERT_TRUE(platform::linuxbackend::testing::MakeExt4(device.path()));
  // No lazy initialisation of inode tables and no access times: nothing but the test writes to the disk.
  auto mounted =
      std::make_unique<TempMount>(device.path(), QStringLiteral("ext4"), MS_NOATIME, QStringLiteral("noinit_itable"));
  ASSERT_TRUE(mounted->ok());
  QFile kept(mounted->dir() + QStringLiteral("/kept.txt"));
  ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
  kept.write("still here");
  kept.close();
  ::sync();
  const QByteArray before = device.Checksum();

  // Every read of the program takes at least 60 ms: no block can be in a class below 50 ms.
  QProcessEnvironment env = CliEnvironment(dir.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("BRAMLEX_DRIVES"), device.path());
  QProcess traced;
  traced.setProcessEnvironment(env);
  traced.start(QStringLiteral("strace"),
               {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                QStringLiteral("-e"), QStringLiteral("trace=pread64"), QStringLiteral("-e"),
                QStringLiteral("inject=pread64:delay_enter=60000"), QStringLiteral(BRAMLEX_CLI_PATH),
                QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("--block"), QStringLiteral("8192"),
                QStringLiteral("--json"), QStringLiteral("--accept-terms")});
  ASSERT_TRUE(traced.waitForStarted());
  traced.closeWriteChannel();
  ASSERT_TRUE(traced.waitForFinished(120'000));
  const QByteArray out = traced.readAllStandardOutput();
  EXPECT_EQ(traced.exitCode(), 0) << out.toStdString() << traced.readAllStandardError().toStdString();
  const Json report = ParseJson(out);
  ASSERT_TRUE(report.is_object()) << out.toStdString();
  EXPECT_EQ(report["blocks_scanned"], 16);
  EXPECT_EQ(report["unreadable_sectors"], 0);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(report["classes"][i]["blocks"], 0) << report["classes"][i]["class"];
  ASSERT_EQ(report["slowest"].size(), 10U);
  EXPECT_GE(report["slowest"][9]["ms"].get<int64_t>(), 60);

  ::sync();
  EXPECT_EQ(device.Checksum(), before);
  EXPECT_TRUE(platform::linuxbackend::testing::IsMountPoint(mounted->dir()));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("still here"));
}

}  // namespace
}  // namespace bramlex::cli::testing
