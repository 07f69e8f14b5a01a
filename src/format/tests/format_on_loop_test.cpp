// Whole format runs, from the choice of the disk to the release of its
// volumes, on loop devices through the Linux backend: the program's own
// engine writes real block devices the tests create themselves. Needs root.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QFile>
#include <memory>

#include "common/formatters.h"
#include "discovery/chooser.h"
#include "format/testing/loop_format_run.h"
#include "format/zero_fill.h"
#include "platform/linux/testing/loop_device.h"
#include "platform/win_structs.h"

namespace bramlex::format {
namespace {

using namespace platform::linuxbackend::testing;
using namespace format::testing;

constexpr int64_t kMiB = 1 << 20;
const QString kReminder = QStringLiteral("Запомнить для создания новых разделов.");

// Two partitions of a 128 MiB disk: 63 MiB from 1 MiB on, and 63 MiB from 65 MiB on.
constexpr int64_t kPartedDisk = 128 * kMiB;
void Partition(LoopDevice& loop) { ASSERT_TRUE(loop.AddPartitions({{kMiB, 63 * kMiB}, {65 * kMiB, 63 * kMiB}})); }

// A run that was refused at the claim: it says so, and wrote nothing.
void ExpectRefusedUnwritten(const LoopFormatRun& run, const LoopDevice& loop, const QByteArray& before) {
  const QStringList log = run.Log();
  EXPECT_TRUE(log.contains(kLockRefused)) << run.LogText();
  EXPECT_FALSE(log.contains(kRunCompleted));
  EXPECT_TRUE(log.filter(QStringLiteral("Ошибка")).isEmpty()) << run.LogText();
  EXPECT_FALSE(run.view.controls.contains("normal")) << "the engine never ran";
  EXPECT_EQ(loop.Checksum(), before);
}

// A full run of `loop`, the only drive, refused at the claim.
std::unique_ptr<LoopFormatRun> RefusedRun(const LoopDevice& loop) {
  const QByteArray before = loop.Checksum();
  DrivesSetting setting({loop.path()});
  auto run = std::make_unique<LoopFormatRun>(0);
  EXPECT_TRUE(run->ready()) << run->openError.toStdString();
  if (!run->ready()) return run;
  run->Format(false);
  ExpectRefusedUnwritten(*run, loop, before);
  return run;
}

class FormatOnLoopDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = LoopDevicesUnavailable();
    if (!reason.empty()) GTEST_SKIP() << reason;
  }
};

TEST_F(FormatOnLoopDevices, QuickAndFullWipesZeroExactlyTheirRangeOfTheChosenDisk) {
  for (const bool quick : {true, false}) {
    SCOPED_TRACE(quick ? "quick" : "full");
    LoopDevice other(64 * kMiB), chosen(64 * kMiB);
    ASSERT_TRUE(other.ok() && chosen.ok());
    other.Fill(0xA5);
    chosen.Fill(0xA5);
    DrivesSetting setting({other.path(), chosen.path()});
    RunResult result;
    {
      LoopFormatRun run(1);
      ASSERT_TRUE(run.ready()) << run.openError.toStdString();
      result = run.Format(quick);
      const QStringList log = run.Log();
      ASSERT_GE(log.size(), 3);
      EXPECT_TRUE(log.contains(kRunCompleted)) << run.LogText();
      EXPECT_EQ(log.mid(log.size() - 2), QStringList({"", kReminder})) << run.LogText();
      EXPECT_TRUE(log.filter(QStringLiteral("Ошибка")).isEmpty()) << run.LogText();
    }
    const int64_t total = quick ? kQuickWipeBytes : 64 * kMiB;
    const int64_t end = quick ? 63 * kMiB : 64 * kMiB;  // quick mode: and the last mebibyte
    EXPECT_EQ(result.outcome, RunOutcome::Completed);
    EXPECT_EQ(result.bytesWritten, total + 64 * kMiB - end);
    EXPECT_TRUE(AllBytes(chosen.Read(0, total), 0));
    EXPECT_TRUE(AllBytes(chosen.Read(total, end - total), 0xA5));
    EXPECT_TRUE(AllBytes(chosen.Read(end, 64 * kMiB - end), 0));
    EXPECT_TRUE(AllBytes(other.Read(0, 64 * kMiB), 0xA5));
  }
}

TEST_F(FormatOnLoopDevices, AnIdleMountedDiskIsUnmountedAndWipedWhileAMountedOtherDiskKeepsEveryByte) {
  LoopDevice target(32 * kMiB), other(16 * kMiB);
  ASSERT_TRUE(target.ok() && other.ok());
  target.Fill(0xA5);
  ASSERT_TRUE(MakeExt4(target.path()) && MakeExt4(other.path()));
  TempMount targetMount(target.path(), "ext4");
  TempMount otherMount(other.path(), "ext4", MS_RDONLY, "noload");  // writes nothing to its disk
  ASSERT_TRUE(targetMount.ok() && otherMount.ok());
  const QByteArray otherBefore = other.Checksum();
  DrivesSetting setting({target.path(), other.path()});
  {
    LoopFormatRun run(0);
    ASSERT_TRUE(run.ready()) << run.openError.toStdString();
    EXPECT_EQ(run.session.Selected().AssociatedPartitions, target.name());
    run.Format(false);
    EXPECT_TRUE(run.Log().contains(kRunCompleted)) << run.LogText();
    EXPECT_TRUE(run.Log().filter(QStringLiteral("Ошибка")).isEmpty()) << run.LogText();
  }
  EXPECT_TRUE(AllBytes(target.Read(0, 32 * kMiB), 0));
  EXPECT_FALSE(IsMountPoint(targetMount.dir())) << "written over: not mounted again";
  EXPECT_EQ(other.Checksum(), otherBefore);
  EXPECT_TRUE(IsMountPoint(otherMount.dir()));
}

TEST_F(FormatOnLoopDevices, AnIdlePartitionedDiskWithAMountedPartitionIsWipedExactly) {
  LoopDevice other(16 * kMiB), chosen(kPartedDisk, LoopOptions{0, true});
  ASSERT_TRUE(other.ok() && chosen.ok());
  other.Fill(0xA5);
  chosen.Fill(0xA5);
  Partition(chosen);
  ASSERT_TRUE(MakeExt4(chosen.path() + "p1"));
  TempMount mounted(chosen.path() + "p1", "ext4");
  ASSERT_TRUE(mounted.ok());
  DrivesSetting setting({other.path(), chosen.path()});
  {
    LoopFormatRun run(1);
    ASSERT_TRUE(run.ready()) << run.openError.toStdString();
    run.Format(false);
    EXPECT_TRUE(run.Log().contains(kRunCompleted)) << run.LogText();
    EXPECT_TRUE(run.Log().filter(QStringLiteral("Ошибка")).isEmpty()) << run.LogText();
  }
  EXPECT_TRUE(AllBytes(chosen.Read(0, kPartedDisk), 0));
  EXPECT_TRUE(AllBytes(other.Read(0, 16 * kMiB), 0xA5));
  EXPECT_FALSE(IsMountPoint(mounted.dir())) << "written over: nothing to mount again";
}

TEST_F(FormatOnLoopDevices, ABusyFileSystemRefusesTheRunWritesNothingAndStaysMountedWhereItWas) {
  // The second mount point goes first and has to come back.
  TwiceMountedBusyDisk busy(64 * kMiB);
  ASSERT_TRUE(busy.ok());
  const auto run = RefusedRun(busy.loop);
  EXPECT_EQ(run->Log().value(run->Log().size() - 2), kLockRefused);
  EXPECT_EQ(run->Log().value(run->Log().size() - 1), "Причина: том диска занят: закройте открытые на нём файлы.");
  EXPECT_TRUE(IsMountPoint(busy.first->dir()));
  EXPECT_TRUE(IsMountPoint(busy.second->dir()));
  EXPECT_TRUE(QFile::exists(busy.second->dir() + "/" + TwiceMountedBusyDisk::kHeldFile));
}

TEST_F(FormatOnLoopDevices, AReadOnlyBindMountOfAFolderIsBackWithItsOptionsAfterARefusedRun) {
  LoopDevice loop(64 * kMiB);
  ASSERT_TRUE(loop.ok());
  ASSERT_TRUE(MakeExt4WithFile(loop.path(), "held-open.txt"));
  TempMount busy(loop.path(), "ext4", MS_NOATIME);
  ASSERT_TRUE(busy.ok());
  QFile held(busy.dir() + "/held-open.txt");
  ASSERT_TRUE(held.open(QIODevice::ReadOnly));
  TempMount folder(busy.dir() + "/lost+found");
  ASSERT_TRUE(folder.ok());
  ASSERT_EQ(mount(nullptr, folder.dir().toLocal8Bit().constData(), nullptr,
                  MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID, nullptr),
            0);
  const QString folderOptions = MountOptionsAt(folder.dir());
  sync();
  const auto run = RefusedRun(loop);
  EXPECT_TRUE(run->Log().filter(QStringLiteral("Не удалось снова подключить")).isEmpty()) << run->LogText();
  EXPECT_TRUE(run->machine.UnrestoredMounts().empty());
  EXPECT_TRUE(IsMountPoint(busy.dir()));
  EXPECT_TRUE(IsMountPoint(folder.dir()));
  EXPECT_EQ(MountOptionsAt(folder.dir()), folderOptions);
}

// A partition in use where the preparation cannot take it away: swap, or a
// mount in another mount namespace. The other partition's idle file system
// is taken away for the run and comes back when the run is refused.
TEST_F(FormatOnLoopDevices, APartitionInUseElsewhereRefusesTheWholeRunAndNothingIsWritten) {
  enum User { kSwap, kOtherNamespace };
  for (const User user : {kSwap, kOtherNamespace}) {
    SCOPED_TRACE(user == kSwap ? "swap on partition 2" : "partition 2 mounted in another mount namespace");
    LoopDevice loop(kPartedDisk, LoopOptions{0, true});
    ASSERT_TRUE(loop.ok());
    loop.Fill(0xA5);
    Partition(loop);
    ASSERT_TRUE(MakeExt4(loop.path() + "p1") && MakeExt4(loop.path() + "p2"));
    TempMount idle(loop.path() + "p1", "ext4", MS_RDONLY);
    ASSERT_TRUE(idle.ok());
    std::unique_ptr<ActiveSwap> swap;
    std::unique_ptr<MountInOtherNamespace> elsewhere;
    if (user == kSwap) swap = std::make_unique<ActiveSwap>(loop.path() + "p2");
    if (user == kOtherNamespace) elsewhere = std::make_unique<MountInOtherNamespace>(loop.path() + "p2");
    ASSERT_TRUE((swap && swap->ok()) || (elsewhere && elsewhere->ok()));
    RefusedRun(loop);
    EXPECT_TRUE(IsMountPoint(idle.dir()));
    if (swap) {
      EXPECT_TRUE(ActiveSwap::Active(loop.path() + "p2"));
    }
  }
}

// Someone takes the disk after the choice (another program, a second run of
// this one, a loop device stacked on it): the run is refused and writes nothing.
TEST_F(FormatOnLoopDevices, AHolderThatCameAfterTheChoiceRefusesTheRun) {
  enum Holder { kExclusiveOpener, kSecondRun, kStackedLoopWithAFileSystem };
  for (const Holder holder : {kExclusiveOpener, kSecondRun, kStackedLoopWithAFileSystem}) {
    SCOPED_TRACE(holder);
    LoopDevice loop(64 * kMiB);
    ASSERT_TRUE(loop.ok());
    loop.Fill(0xA5);
    DrivesSetting setting({loop.path()});
    LoopFormatRun first(0), second(0);
    ASSERT_TRUE(first.ready() && second.ready());
    std::unique_ptr<ExclusiveOpen> opener;
    std::unique_ptr<LoopDevice> stacked;
    std::unique_ptr<TempMount> onStacked;
    if (holder == kExclusiveOpener) {
      opener = std::make_unique<ExclusiveOpen>(loop.path());
      ASSERT_TRUE(opener->ok());
    }
    if (holder == kSecondRun) {
      // The first program's run holds the disk, as it does from its claim to its end.
      uint32_t returned = 0;
      ASSERT_TRUE(first.machine.DeviceIoControl(first.session.DeviceHandle, platform::FSCTL_LOCK_VOLUME, nullptr, 0,
                                                nullptr, 0, &returned));
    }
    if (holder == kStackedLoopWithAFileSystem) {
      stacked = std::make_unique<LoopDevice>(loop.path());
      ASSERT_TRUE(stacked->ok() && MakeExt4(stacked->path()));
      onStacked = std::make_unique<TempMount>(stacked->path(), "ext4", MS_RDONLY);
      ASSERT_TRUE(onStacked->ok());
    }
    const QByteArray before = loop.Checksum();

    second.Format(true);
    ExpectRefusedUnwritten(second, loop, before);
  }
}

// Someone holds the disk as a whole before the choice: the chooser cannot
// open it, and the program ends with the error box before any run. (Which
// holders count is the backend's matter, tested beside it.)
TEST_F(FormatOnLoopDevices, ADiskHeldAsAWholeIsNotOpenedAndTheChooserSaysWhy) {
  LoopDevice loop(16 * kMiB);
  ASSERT_TRUE(loop.ok());
  loop.Fill(0xA5);
  ExclusiveOpen opener(loop.path());
  ASSERT_TRUE(opener.ok());
  const QByteArray before = loop.Checksum();
  DrivesSetting setting({loop.path()});
  LoopFormatRun run(0);

  EXPECT_FALSE(run.ready());
  EXPECT_EQ(loop.Checksum(), before);
  EXPECT_TRUE(run.openError.startsWith(discovery::kOpenErrorPrefix)) << run.openError.toStdString();
  EXPECT_GT(run.openError.size(), discovery::kOpenErrorPrefix.size()) << "the system's reason follows";
}

TEST_F(FormatOnLoopDevices, ALoopDeviceDetachedDuringARunEndsItAsAborted) {
  LoopDevice loop(64 * kMiB);
  ASSERT_TRUE(loop.ok());
  DrivesSetting setting({loop.path()});
  LoopFormatRun run(0);
  ASSERT_TRUE(run.ready());
  // Detached as pass 5 shows its sector, before its write.
  const QString pass5 = QStringLiteral("Текущий сектор: ") + FormatThousands(5 * 65536 / 512);
  run.view.onPump = [&](int) {
    if (!run.view.positionTexts.isEmpty() && run.view.positionTexts.last() == pass5) loop.Detach();
  };

  run.Format(false);
  const QStringList log = run.Log();
  EXPECT_TRUE(log.contains(QStringLiteral("Устройство было отключено, прерывание..."))) << run.LogText();
  // Passes 1 to 4 wrote 64 KiB each; the write of pass 5 found the disk gone.
  const QString ended = QStringLiteral("Операция прекращена со смещением ") + FormatThousands(4 * 65536);
  EXPECT_FALSE(log.filter(ended).isEmpty()) << run.LogText();
  EXPECT_FALSE(log.contains(kRunCompleted));
}

TEST_F(FormatOnLoopDevices, ADiskThatFailsInAHoleIsWrittenEverywhereElseAndTheHoleIsReported) {
  SmallTmpfs tmpfs(8 * kMiB);
  ASSERT_TRUE(tmpfs.ok());
  LoopDevice target(4 * kMiB);
  ASSERT_TRUE(target.ok());
  target.Fill(0xA5);
  // A hole of one page (sectors 2048 to 2055), then no page left to fill it
  // with. It starts a block of 64 KiB: the loop driver reports a write that
  // fails after its first page as done (the rest of it lost), and only one
  // that fails at its first page as failed.
  ASSERT_TRUE(PunchHole(target.image(), kMiB, 4096));
  ASSERT_TRUE(tmpfs.Fill());
  DrivesSetting setting({target.path()});
  RunResult result;
  {
    LoopFormatRun run(0);
    ASSERT_TRUE(run.ready()) << run.openError.toStdString();
    result = run.Format(false, true);
    const QString log = run.Log().join('\n');
    EXPECT_TRUE(log.contains("    не записаны секторы LBA 2048–2055 (8)")) << log.toStdString();
    EXPECT_TRUE(log.contains("Не записано секторов: 8 (4096 байт), диапазонов: 1.")) << log.toStdString();
  }
  EXPECT_EQ(result.outcome, RunOutcome::CompletedWithErrors);
  ASSERT_EQ(result.failed.size(), 1u);
  EXPECT_EQ(result.failed[0].firstLba, 2048);
  EXPECT_EQ(result.failed[0].sectors, 8);
  EXPECT_EQ(result.bytesWritten + 4096, 4 * kMiB);
  // Every other byte was written (the hole reads as zeros too), and read back so.
  EXPECT_TRUE(AllBytes(target.Read(0, 4 * kMiB), 0));
  EXPECT_EQ(result.verify, (VerifyResult{8192, 0, std::nullopt, 0, true}));
}

// Quick mode on a GPT disk: the backup header and entries at the disk's end go
// too, so that nothing finds or rebuilds the table, at either sector size; the
// bytes between the two ranges stay as they were.
TEST_F(FormatOnLoopDevices, AQuickWipeLeavesNoPartitionTableOnAGptDisk) {
  bool tools = false;
  RunShell("command -v sfdisk && command -v wipefs && command -v blkid", &tools);
  if (!tools) GTEST_SKIP() << "needs sfdisk, wipefs and blkid (util-linux, fdisk)";
  for (const uint32_t sectorSize : {512u, 4096u}) {
    SCOPED_TRACE(sectorSize);
    LoopDevice disk(64 * kMiB, LoopOptions{sectorSize, false});
    ASSERT_TRUE(disk.ok());
    disk.Fill(0xA5);
    bool partitioned = false;
    RunShell("printf 'label: gpt\\n,32MiB,L\\n' | sfdisk -q --no-reread " + disk.path(), &partitioned);
    ASSERT_TRUE(partitioned);
    ASSERT_TRUE(RunShell("wipefs --no-act " + disk.path()).contains("gpt"));
    ASSERT_TRUE(AllBytes(disk.Read(kQuickWipeBytes, 63 * kMiB - kQuickWipeBytes), 0xA5));
    DrivesSetting setting({disk.path()});
    {
      LoopFormatRun run(0);
      ASSERT_TRUE(run.ready()) << run.openError.toStdString();
      EXPECT_EQ(run.Format(true).outcome, RunOutcome::Completed) << run.LogText();
    }
    EXPECT_EQ(RunShell("wipefs --no-act " + disk.path()), QString());
    bool found = true;
    EXPECT_EQ(RunShell("blkid -p " + disk.path(), &found), QString());
    EXPECT_FALSE(found) << "blkid found a signature";
    EXPECT_TRUE(AllBytes(disk.Read(64 * kMiB - sectorSize, sectorSize), 0)) << "the backup GPT header is gone";
    EXPECT_TRUE(AllBytes(disk.Read(kQuickWipeBytes, 63 * kMiB - kQuickWipeBytes), 0xA5));
  }
}

// A disk with the kernel's read-only flag: refused at the claim with the reason,
// not one byte written, and its file system mounted again as it was.
TEST_F(FormatOnLoopDevices, AWriteProtectedDiskIsRefusedAtTheClaim) {
  LoopDevice disk(32 * kMiB);
  ASSERT_TRUE(disk.ok());
  ASSERT_TRUE(MakeExt4(disk.path()));
  struct ReadOnlyFlag {
    QString device;
    explicit ReadOnlyFlag(const QString& path) : device(path) { RunShell("blockdev --setro " + device); }
    ~ReadOnlyFlag() { RunShell("blockdev --setrw " + device); }
  } readOnly(disk.path());
  ASSERT_EQ(RunShell("blockdev --getro " + disk.path()).trimmed(), "1");
  TempMount mounted(disk.path(), "ext4", MS_RDONLY, "noload");
  ASSERT_TRUE(mounted.ok());
  const QByteArray before = disk.Checksum();
  DrivesSetting setting({disk.path()});
  LoopFormatRun run(0);
  ASSERT_TRUE(run.ready()) << run.openError.toStdString();
  const RunResult result = run.Format(true);
  EXPECT_EQ(result.outcome, RunOutcome::Refused);
  EXPECT_EQ(result.endReason, "диск защищён от записи (только для чтения)");
  EXPECT_TRUE(run.Log().contains("Причина: диск защищён от записи (только для чтения).")) << run.LogText();
  ExpectRefusedUnwritten(run, disk, before);
  EXPECT_TRUE(IsMountPoint(mounted.dir()));
}

}  // namespace
}  // namespace bramlex::format
