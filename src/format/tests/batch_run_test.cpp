// The disks of a batch on one simulated machine: claimed one after another,
// written by threads of their own at the same time through the shared
// platform, and given back.

#include "format/batch_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "common/testing/recording_views.h"
#include "common/user_locale.h"
#include "format/monotonic_clock.h"
#include "format/zero_buffer.h"
#include "platform/sim/sim_machine.h"
#include "platform/win_errors.h"

namespace bramlex::format {
namespace {

constexpr int64_t kDisk = 16 * 1024 * 1024;

struct BatchRig {
  explicit BatchRig(int disks) {
    SetUserLocale(QLocale(QLocale::Russian, QLocale::Russia));
    for (int n = 0; n < disks; ++n) {
      machine.AddDrive(static_cast<uint32_t>(n), kDisk).fillByte = 0xA5;
      auto& entry = table.DeviceTable[n + 1];
      entry.DevicePath = QStringLiteral("\\\\.\\PhysicalDrive%1").arg(n);
      entry.DeviceNumber = static_cast<uint32_t>(n);
      entry.IdentifyData.SectorSize = 512;
      entry.IdentifyData.LBA = kDisk / 512;
    }
    table.DeviceCount = disks;
  }
  std::unique_ptr<BatchDisk> Disk(int n) {
    return std::make_unique<BatchDisk>(machine, errors, clock, table, static_cast<int64_t>(n) + 1);
  }

  platform::sim::SimMachine machine;
  bramlex::testing::LogHarness log;
  bramlex::testing::ThrowingErrorBoxes errors;
  SystemWallClock clock;
  discovery::Session table{machine, log.logs, errors};
};

TEST(BatchRun, DisksClaimedFirstAreWrittenAtTheSameTimeWholeAndGivenBack) {
  BatchRig rig(3);
  rig.machine.AddVolume(QStringLiteral("E:"), 1, 1).mountPoint = QStringLiteral("/mnt/e");
  // Each write waits until every disk has begun writing: the run only ends when the disks are written together.
  std::atomic<int> writing{0};
  std::array<std::atomic<bool>, 3> began{};
  for (size_t n = 0; n < 3; ++n) {
    rig.machine.drives[n].onWrite = [&writing, &started = began[n]](int64_t) {
      if (!started.exchange(true)) writing += 1;
      while (writing.load() < 3) std::this_thread::yield();
    };
  }
  std::vector<std::unique_ptr<BatchDisk>> disks;
  for (int n = 0; n < 3; ++n) {
    disks.push_back(rig.Disk(n));
    ASSERT_TRUE(OpenBatchDisk(*disks.back())) << disks.back()->unavailable.toStdString();
  }
  for (auto& disk : disks) ASSERT_TRUE(ClaimBatchDisk(*disk, {})) << disk->unavailable.toStdString();
  EXPECT_EQ(disks[1]->volumeNames, QStringList{QStringLiteral("E:")});
  EXPECT_TRUE(rig.machine.writes.empty()) << "nothing is written before every disk is claimed";

  SteadyMonotonicClock clock;
  std::vector<std::thread> workers;
  for (auto& disk : disks) {
    workers.emplace_back([&clock, d = disk.get()] { RunBatchDisk(*d, clock, false, ReadBackChoice::Everything, {}); });
  }
  for (std::thread& worker : workers) worker.join();
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    BatchDisk& disk = *disks[static_cast<size_t>(n)];
    EXPECT_EQ(disk.result.outcome, RunOutcome::Completed);
    EXPECT_EQ(disk.result.bytesWritten, kDisk);
    EXPECT_EQ(disk.counters.bytesWritten.load(), kDisk);
    EXPECT_EQ(disk.counters.bytesRead.load(), kDisk) << "read back";
    ASSERT_TRUE(disk.result.verify);
    EXPECT_EQ(disk.result.verify->nonzeroSectors, 0);
    EXPECT_EQ(rig.machine.drives[static_cast<size_t>(n)].content.Read(0, kDisk, 0xA5), std::vector<uint8_t>(kDisk, 0));
    EXPECT_TRUE(disk.FormatLog().join('\n').contains(QStringLiteral("Низкоуровневое форматирование завершено.")));
    ReleaseBatchDisk(disk);
  }
  EXPECT_EQ(rig.machine.OpenHandleCount(), 0);
  EXPECT_TRUE(rig.machine.events.contains(QStringLiteral("unlock E:")));
}

TEST(BatchRun, TheLatestSampleIsTheReadBacksOwnOrNoneDuringASampleReadBack) {
  // A sampled read-back measures no speed: the last write point must not stand for it.
  struct Case {
    ReadBackChoice readBack;
    std::optional<SpeedPhase> phase;
  };
  for (const Case& c :
       {Case{ReadBackChoice::Default, std::nullopt}, Case{ReadBackChoice::Everything, SpeedPhase::ReadBack},
        Case{ReadBackChoice::None, SpeedPhase::Write}}) {
    SCOPED_TRACE(static_cast<int>(c.readBack));
    BatchRig rig(1);
    const std::unique_ptr<BatchDisk> disk = rig.Disk(0);
    ASSERT_TRUE(OpenBatchDisk(*disk)) << disk->unavailable.toStdString();
    ASSERT_TRUE(ClaimBatchDisk(*disk, {})) << disk->unavailable.toStdString();
    SteadyMonotonicClock clock;
    RunBatchDisk(*disk, clock, false, c.readBack, {});
    EXPECT_EQ(disk->result.outcome, RunOutcome::Completed);
    const std::optional<SpeedPoint> latest = disk->latestSample.Load();
    EXPECT_EQ(latest.has_value(), c.phase.has_value());
    if (latest && c.phase) {
      EXPECT_EQ(latest->phase, *c.phase);
    }
    ReleaseBatchDisk(*disk);
  }
}

TEST(BatchRun, TheRunsShareOneZeroBuffer) {
  const std::shared_ptr<const ZeroBuffer> first = SharedZeroBuffer();
  const std::shared_ptr<const ZeroBuffer> second = SharedZeroBuffer();
  EXPECT_EQ(first.get(), second.get());
}

// The source of every write: zeros, on 2 MiB boundaries (a direct write pins
// it a huge page at a time), and never written to.
TEST(BatchRun, TheZeroBufferIsZerosOnHugePageBoundariesAndCannotBeWritten) {
  const std::shared_ptr<const ZeroBuffer> buffer = SharedZeroBuffer();
  const uint8_t* bytes = buffer->data();
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % 2'097'152, 0U);
  EXPECT_TRUE(std::all_of(bytes, bytes + ZeroBuffer::kSize, [](uint8_t b) { return b == 0; }));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(const_cast<volatile uint8_t*>(bytes)[ZeroBuffer::kSize / 2] = 1, "");
}

TEST(BatchRun, ADiskWhoseVolumeOrWholeDiskIsBusyIsNotClaimedAndGivesEveryVolumeBack) {
  BatchRig rig(2);
  rig.machine.AddVolume(QStringLiteral("E:"), 0, 1);
  rig.machine.AddVolume(QStringLiteral("F:"), 0, 2).lockError = platform::ERROR_ACCESS_DENIED;
  rig.machine.drives[1].claimError = platform::ERROR_ACCESS_DENIED;
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    auto disk = rig.Disk(n);
    ASSERT_TRUE(OpenBatchDisk(*disk));
    EXPECT_FALSE(ClaimBatchDisk(*disk, {}));
    EXPECT_TRUE(disk->volumes.empty());
    EXPECT_FALSE(disk->claimed);
    EXPECT_TRUE(disk->unavailable.contains(n == 0 ? QStringLiteral("том F:") : QStringLiteral("диск занят")))
        << disk->unavailable.toStdString();
    ReleaseBatchDisk(*disk);
  }
  EXPECT_TRUE(rig.machine.events.contains(QStringLiteral("unlock E:")));
  EXPECT_TRUE(rig.machine.writes.empty());
  EXPECT_EQ(rig.machine.OpenHandleCount(), 0);
}

TEST(BatchRun, AStopBeforeTheFirstWriteLeavesTheDiskUnwritten) {
  BatchRig rig(1);
  auto disk = rig.Disk(0);
  ASSERT_TRUE(OpenBatchDisk(*disk));
  ASSERT_TRUE(ClaimBatchDisk(*disk, {}));
  disk->stopRequested = true;
  SteadyMonotonicClock clock;
  RunBatchDisk(*disk, clock, true, ReadBackChoice::Default, {});
  EXPECT_EQ(disk->result.outcome, RunOutcome::Cancelled);
  EXPECT_TRUE(rig.machine.writes.empty());
  ReleaseBatchDisk(*disk);
}

}  // namespace
}  // namespace bramlex::format

namespace bramlex::format {
namespace {

// A watchdog that stops a disk during its default read-back ends it aborted
// with the reason, as one during the writes does; one after the last block
// (the work done) leaves it completed.
TEST(BatchRun, AWatchdogStopDuringTheReadBackOrTheWritesEndsTheDiskAborted) {
  enum When { kWriting, kReadingBack };
  for (const When when : {kWriting, kReadingBack}) {
    SCOPED_TRACE(when);
    BatchRig rig(1);
    auto disk = rig.Disk(0);
    BatchDisk* d = disk.get();
    rig.machine.drives[0].accessError = [d, when] {
      if ((when == kReadingBack) == d->verifying.load()) d->StopForWatchdog(QStringLiteral("температура 61 °C"));
      return 0u;
    };
    ASSERT_TRUE(OpenBatchDisk(*disk));
    ASSERT_TRUE(ClaimBatchDisk(*disk, {}));
    SteadyMonotonicClock clock;
    RunBatchDisk(*disk, clock, false, ReadBackChoice::Default, {});
    EXPECT_EQ(disk->result.outcome, RunOutcome::Aborted);
    EXPECT_EQ(disk->result.endReason, kWatchdogStop + QStringLiteral("температура 61 °C"));
    EXPECT_TRUE(disk->FormatLog().join('\n').contains(QStringLiteral("Диск остановлен: температура 61 °C")))
        << disk->FormatLog().join('\n').toStdString();
    if (when == kReadingBack) {
      EXPECT_EQ(disk->result.bytesWritten, kDisk) << "the writes were done";
      ASSERT_TRUE(disk->result.verify);
      EXPECT_FALSE(disk->result.verify->finished);
    } else {
      EXPECT_LT(disk->result.bytesWritten, kDisk);
    }
    ReleaseBatchDisk(*disk);
  }
}

// What a dry run finds: a write-protected disk, a volume someone keeps busy
// (named with its process), a disk held as a whole, a partition beside a
// mounted volume that swap or a device holds, a disk another program holds;
// nothing taken, nothing written.
TEST(BatchRun, TheCheckFindsWriteProtectionBusyVolumesAndHeldDisksWithoutTakingAnything) {
  BatchRig rig(6);
  rig.machine.drives[1].writeProtected = true;
  rig.machine.AddVolume(QStringLiteral("E:"), 2, 1);
  rig.machine.AddVolume(QStringLiteral("F:"), 2, 2).users = {
      {4242, QStringLiteral("sleep"), QStringLiteral("/mnt/f/a")}};
  rig.machine.drives[3].claimError = platform::ERROR_ACCESS_DENIED;
  rig.machine.AddVolume(QStringLiteral("G:"), 4, 1);
  using Kind = platform::DriveHolder::Kind;
  rig.machine.drives[4].holders = {{QStringLiteral("sdx2"), false, Kind::Swap, {}},
                                   {QStringLiteral("sdx3"), false, Kind::Stacked, QStringLiteral("md0")},
                                   {QStringLiteral("sdx3"), false, Kind::Stacked, QStringLiteral("md1")}};
  rig.machine.drives[5].holders = {{QStringLiteral("sdy"), true, Kind::Exclusive, {}}};
  struct Expected {
    bool ready;
    bool writeProtected;
    QStringList busy;
    QStringList held;
    const char* reason;
  };
  const Expected expected[] = {
      {true, false, {}, {}, ""},
      {false, true, {}, {}, "диск защищён от записи (только для чтения)"},
      {false, false, {QStringLiteral("F:")}, {}, "том F: занят (процесс 4242 (sleep): /mnt/f/a)"},
      {false, false, {}, {}, "диск занят"},
      {false,
       false,
       {},
       {QStringLiteral("sdx2"), QStringLiteral("sdx3")},
       "раздел sdx2 используется как swap; раздел sdx3 используется устройством md0; "
       "раздел sdx3 используется устройством md1"},
      {false,
       false,
       {},
       {QStringLiteral("sdy")},
       "диск sdy занят (открыт другой программой или смонтирован в другом пространстве имён)"},
  };
  for (int n = 0; n < 6; ++n) {
    SCOPED_TRACE(n);
    auto disk = rig.Disk(n);
    ASSERT_TRUE(OpenBatchDisk(*disk));
    const Expected& e = expected[n];
    EXPECT_EQ(CheckBatchDisk(*disk), e.ready);
    EXPECT_EQ(disk->writeProtected, e.writeProtected);
    EXPECT_EQ(disk->busyVolumes, e.busy);
    EXPECT_EQ(disk->heldParts, e.held);
    EXPECT_EQ(disk->unavailable.isEmpty(), e.ready);
    EXPECT_TRUE(disk->unavailable.startsWith(QString::fromUtf8(e.reason)) || e.ready)
        << disk->unavailable.toStdString();
    EXPECT_FALSE(disk->claimed);
    ReleaseBatchDisk(*disk);
  }
  EXPECT_EQ(rig.machine.events.filter(QStringLiteral("lock ")), QStringList{});
  EXPECT_EQ(rig.machine.events.filter(QStringLiteral("dismount ")), QStringList{});
  EXPECT_TRUE(rig.machine.writes.empty());
  EXPECT_EQ(rig.machine.OpenHandleCount(), 0);
}

}  // namespace
}  // namespace bramlex::format
