// Whole format runs, from the click to the release of the volumes, on loop
// devices through the Linux backend.

#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <sys/mount.h>

#include "common/user_locale.h"
#include "discovery/chooser.h"
#include "discovery/enumeration.h"
#include "discovery/formatters.h"
#include "format/format_preparation.h"
#include "format/tests/format_rig.h"
#include "format/zero_fill.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/tests/loop_device.h"
#include "platform/platform_factory.h"
#include "platform/win_structs.h"

namespace bramlex::platform::linuxbackend {
namespace {

using testing::ActiveSwap;
using testing::AllBytes;
using testing::BusyReadOnlyMount;
using testing::DrivesSetting;
using testing::ExclusiveOpen;
using testing::IsMountPoint;
using testing::LoopDevice;
using testing::MakeExt4;
using testing::MakeExt4WithFile;
using testing::MountInOtherNamespace;
using testing::MountOptionsAt;
using testing::TempMount;

constexpr int64_t kMiB = 1 << 20;
// Log() removes the time stamp, and `contains` on a string list compares whole lines, so this has
// to equal the logged line to the last character.
const QString kCompleted = QStringLiteral("Низкоуровневое форматирование завершено.");
const QString kLockRefused = QStringLiteral(
    "Невозможно заблокировать устройство. Убедитесь, что у Вас нет открытых файлов на этом устройстве и повторите "
    "попытку.");

// The program after start-up with drive `chosen` of the BRAMLEX_DRIVES list
// chosen and opened by the chooser for reading and writing without sharing;
// when that fails, the text of the chooser's error box.
struct ProgramOnLoops {
  // `chosen` counts from 0 and SelectedDevice from 1, so the second drive of the list is `chosen`
  // 1 and SelectedDevice 2. The locale is set first because the tests compare Russian texts and
  // grouped numbers.
  explicit ProgramOnLoops(int chosen) {
    SetUserLocale(QLocale(QLocale::Russian, QLocale::Russia));
    view.clock = &clock;
    discovery::EnumerateDevices(session);
    // With too few drives found nothing is opened: ready() stays false and openError stays empty,
    // which tells this case from a refused opening.
    if (chosen >= session.DeviceCount) return;
    session.SelectedDevice = chosen + 1;
    session.DeviceChosen = true;
    try {
      // The error boxes given to the session throw instead of showing a window, so a failed
      // opening arrives here as ProgramEnded and the test goes on with its text.
      discovery::OpenSelectedDevice(session);
    } catch (const bramlex::testing::ProgramEnded& ended) {
      openError = ended.text;
    }
  }
  // The body of a destructor runs before the members are destroyed, so the platform still exists
  // when the handle is closed. Closing ends what the handle still holds, before the loop devices
  // declared earlier in a test go away.
  ~ProgramOnLoops() {
    if (session.DeviceHandle != kInvalidHandle) platform.CloseHandle(session.DeviceHandle);
  }
  bool ready() const { return session.DeviceHandle != kInvalidHandle; }

  // Runs the whole format on the calling thread's view and clock, so the log and the disk can be
  // examined as soon as it returns.
  void Format(bool quick) {
    view.quick = quick;
    format::StartLowLevelFormat(session, view, clock, QStringLiteral("loop"), format::ReportTarget::Nowhere());
  }
  QStringList Log() const {
    QStringList out;
    // The stamp of an empty text is nothing but the stamp, so its length is the number of
    // characters to cut from the front of a line.
    for (const QString& line : log.view.format) out << line.mid(bramlex::testing::LogHarness::Stamped({}).size());
    return out;
  }

  // Members are constructed in the order of declaration, and `session` is built from `platform`,
  // `log` and `errors`: they have to stay above it.
  LinuxPlatform platform;
  bramlex::testing::LogHarness log;
  bramlex::testing::ThrowingErrorBoxes errors;
  discovery::Session session{platform, log.logs, errors};
  format::testing::FakeClock clock;
  format::testing::RecordingFormatView view;
  QString openError;
};

// Two partitions of a 128 MiB disk: 63 MiB from 1 MiB on, and 63 MiB from 65 MiB on.
constexpr int64_t kPartedDisk = 128 * kMiB;
// The first partition ends at 1 + 63 = 64 MiB, which leaves a gap of 1 MiB before the second; that
// one ends at 65 + 63 = 128 MiB, the end of the disk.
void Partition(LoopDevice& loop) { ASSERT_TRUE(loop.AddPartitions({{kMiB, 63 * kMiB}, {65 * kMiB, 63 * kMiB}})); }

// A skip in SetUp keeps the test body from running, so the tests below can take loop devices for
// granted.
class FormatRunOnLoopDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = testing::LoopDevicesUnavailable();
    if (!reason.empty()) GTEST_SKIP() << reason;
  }
};

// A neighbour disk with the same pattern stands first in the list. A run that took the wrong
// number, or went past its range, would leave zeros where 0xA5 is expected.
TEST_F(FormatRunOnLoopDevices, QuickAndFullWipesZeroExactlyTheirRangeOfTheChosenDisk) {
  for (const bool quick : {true, false}) {
    SCOPED_TRACE(quick ? "quick" : "full");
    LoopDevice other(64 * kMiB), chosen(64 * kMiB);
    ASSERT_TRUE(other.ok() && chosen.ok());
    other.Fill(0xA5);
    chosen.Fill(0xA5);
    DrivesSetting setting({other.path(), chosen.path()});
    ProgramOnLoops program(1);
    ASSERT_TRUE(program.ready());

    program.Format(quick);
    const QStringList log = program.Log();
    EXPECT_TRUE(log.contains(kCompleted)) << log.join('\n').toStdString();
    EXPECT_FALSE(log.filter(QStringLiteral("Ошибка")).size()) << log.join('\n').toStdString();
    // A quick run ends after kQuickWipeBytes and the rest keeps the pattern. For a full run the
    // total is the whole 64 MiB, so the range behind it is empty.
    const int64_t total = quick ? format::kQuickWipeBytes : 64 * kMiB;
    EXPECT_TRUE(AllBytes(chosen.Read(0, total), 0));
    EXPECT_TRUE(AllBytes(chosen.Read(total, 64 * kMiB - total), 0xA5));
    EXPECT_TRUE(AllBytes(other.Read(0, 64 * kMiB), 0xA5));
  }
}

// The file system lies on the whole disk, without a partition table, so the volume associated with
// the drive has the name of the loop device itself.
TEST_F(FormatRunOnLoopDevices, AnIdleMountedFileSystemIsUnmountedAndWiped) {
  LoopDevice loop(64 * kMiB);
  ASSERT_TRUE(loop.ok());
  ASSERT_TRUE(MakeExt4(loop.path()));
  TempMount mounted(loop.path(), "ext4");
  ASSERT_TRUE(mounted.ok());
  DrivesSetting setting({loop.path()});
  ProgramOnLoops program(0);
  ASSERT_TRUE(program.ready());
  EXPECT_EQ(program.session.Selected().AssociatedPartitions, loop.name());

  program.Format(false);
  EXPECT_TRUE(program.Log().contains(kCompleted)) << program.Log().join('\n').toStdString();
  // After a full wipe there is no file system left to mount, so the mount point must stay free,
  // unlike after a refused run.
  EXPECT_FALSE(IsMountPoint(mounted.dir()));
  EXPECT_TRUE(AllBytes(loop.Read(0, 64 * kMiB), 0));
}

TEST_F(FormatRunOnLoopDevices, ABusyFileSystemRefusesTheRunWritesNothingAndStaysMountedWhereItWas) {
  LoopDevice loop(64 * kMiB);
  ASSERT_TRUE(loop.ok());
  ASSERT_TRUE(MakeExt4WithFile(loop.path(), "held-open.txt"));
  // The second mount point goes first and has to come back.
  BusyReadOnlyMount first(loop.path(), "held-open.txt");
  ASSERT_TRUE(first.ok());
  // Mounts the directory of the first mount a second time. The file system now has two mount
  // points, of which just the first is kept busy.
  TempMount second(first.dir());
  ASSERT_TRUE(second.ok());
  // Read after both mounts are in place, so whatever mounting itself changed on the disk is
  // already part of the comparison.
  const std::vector<uint8_t> before = loop.Read(0, 64 * kMiB);
  DrivesSetting setting({loop.path()});
  ProgramOnLoops program(0);
  ASSERT_TRUE(program.ready());

  program.Format(false);
  EXPECT_TRUE(program.Log().contains(kLockRefused)) << program.Log().join('\n').toStdString();
  EXPECT_FALSE(program.Log().contains(kCompleted));
  EXPECT_TRUE(IsMountPoint(first.dir()));
  EXPECT_TRUE(IsMountPoint(second.dir()));
  // The file seen through the second mount point shows that the file system itself is back there,
  // not merely that something is mounted.
  EXPECT_TRUE(QFile::exists(second.dir() + "/held-open.txt"));
  EXPECT_TRUE(loop.Read(0, 64 * kMiB) == before);
}

TEST_F(FormatRunOnLoopDevices, ALoopDeviceDetachedDuringARunEndsItAsAborted) {
  LoopDevice loop(64 * kMiB);
  ASSERT_TRUE(loop.ok());
  DrivesSetting setting({loop.path()});
  ProgramOnLoops program(0);
  ASSERT_TRUE(program.ready());
  // Detached as pass 5 shows its sector, before its write.
  const QString pass5 = QStringLiteral("Текущий сектор: ") + discovery::FormatThousands(5 * 65536 / 512);
  // The hook runs inside the format loop whenever the run pumps the view. Pass 5 starts at byte 5
  // * 65536 = 327680, which is sector 640, so the text to wait for names sector 640. The check for
  // an empty list comes first because `last()` needs an element.
  program.view.onPump = [&](int) {
    if (!program.view.positionTexts.isEmpty() && program.view.positionTexts.last() == pass5) loop.Detach();
  };

  program.Format(false);
  const QStringList log = program.Log();
  EXPECT_TRUE(log.contains(QStringLiteral("Устройство было отключено, прерывание..."))) << log.join('\n').toStdString();
  // Passes 1 to 4 wrote 64 KiB each; the write of pass 5 found the disk gone.
  const QString ended = QStringLiteral("Операция прекращена со смещением ") + discovery::FormatThousands(4 * 65536);
  // Four finished passes of 65536 bytes make 262144. The filter looks for the text within a line,
  // so whatever follows the number in the log does not matter.
  EXPECT_FALSE(log.filter(ended).isEmpty()) << log.join('\n').toStdString();
  EXPECT_FALSE(log.contains(kCompleted));
}

TEST_F(FormatRunOnLoopDevices, AnIdlePartitionedDiskWithAMountedPartitionIsWipedExactly) {
  LoopDevice other(16 * kMiB), chosen(kPartedDisk, testing::LoopOptions{0, true});
  ASSERT_TRUE(other.ok() && chosen.ok());
  other.Fill(0xA5);
  chosen.Fill(0xA5);
  // The order matters: Fill covers the whole disk and would destroy the partition table, and the
  // file system needs the partition node that the table brings.
  Partition(chosen);
  ASSERT_TRUE(MakeExt4(chosen.path() + "p1"));
  TempMount mounted(chosen.path() + "p1", "ext4");
  ASSERT_TRUE(mounted.ok());
  DrivesSetting setting({other.path(), chosen.path()});
  ProgramOnLoops program(1);
  ASSERT_TRUE(program.ready()) << program.openError.toStdString();

  program.Format(false);
  const QStringList log = program.Log();
  EXPECT_TRUE(log.contains(kCompleted)) << log.join('\n').toStdString();
  EXPECT_TRUE(log.filter(QStringLiteral("Ошибка")).isEmpty()) << log.join('\n').toStdString();
  // Covers the table, the gap between the partitions and both partitions: a run over the whole
  // disk leaves out nothing between 0 and 128 MiB.
  EXPECT_TRUE(AllBytes(chosen.Read(0, kPartedDisk), 0));
  EXPECT_TRUE(AllBytes(other.Read(0, 16 * kMiB), 0xA5));
  EXPECT_FALSE(IsMountPoint(mounted.dir())) << "written over: nothing to mount again";
}

// A partition in use where the preparation cannot take it away: swap, or a
// mount in another mount namespace. The other partition's idle file system
// is taken away for the run and comes back when the run is refused.
TEST_F(FormatRunOnLoopDevices, APartitionInUseElsewhereRefusesTheWholeRunAndNothingIsWritten) {
  enum User { kSwap, kOtherNamespace };
  for (const User user : {kSwap, kOtherNamespace}) {
    SCOPED_TRACE(user == kSwap ? "swap on partition 2" : "partition 2 mounted in another mount namespace");
    LoopDevice loop(kPartedDisk, testing::LoopOptions{0, true});
    ASSERT_TRUE(loop.ok());
    loop.Fill(0xA5);
    Partition(loop);
    ASSERT_TRUE(MakeExt4(loop.path() + "p1") && MakeExt4(loop.path() + "p2"));
    // Mounted read-only, so the idle file system has no reason to change the disk between the two
    // checksums.
    TempMount idle(loop.path() + "p1", "ext4", MS_RDONLY);
    ASSERT_TRUE(idle.ok());
    // Declared outside the conditions below, so the user of partition 2 stays in place during the
    // run and is released at the end of the pass.
    std::unique_ptr<ActiveSwap> swap;
    std::unique_ptr<MountInOtherNamespace> elsewhere;
    if (user == kSwap) swap = std::make_unique<ActiveSwap>(loop.path() + "p2");
    if (user == kOtherNamespace) elsewhere = std::make_unique<MountInOtherNamespace>(loop.path() + "p2");
    ASSERT_TRUE((swap && swap->ok()) || (elsewhere && elsewhere->ok()));
    const QByteArray before = loop.Checksum();
    DrivesSetting setting({loop.path()});
    ProgramOnLoops program(0);
    // Opening must succeed even though partition 2 is in use. The refusal comes later, when the
    // run tries to take the disk.
    ASSERT_TRUE(program.ready()) << program.openError.toStdString();

    program.Format(false);
    const QStringList log = program.Log();
    EXPECT_TRUE(log.contains(kLockRefused)) << log.join('\n').toStdString();
    EXPECT_FALSE(log.contains(kCompleted));
    // A refusal is reported by its own message and not as an error line, so the log holds no
    // "Ошибка".
    EXPECT_TRUE(log.filter(QStringLiteral("Ошибка")).isEmpty()) << log.join('\n').toStdString();
    EXPECT_EQ(loop.Checksum(), before);
    // Partition 1 was idle and could be unmounted before partition 2 refused. It has to be mounted
    // again, or a refused run would take a file system away from the user.
    EXPECT_TRUE(IsMountPoint(idle.dir()));
    if (swap) {
      EXPECT_TRUE(ActiveSwap::Active(loop.path() + "p2"));
    }
  }
}

// Someone holds the disk as a whole: the chooser cannot open it, and the
// program ends with the error box before any report or run.
TEST_F(FormatRunOnLoopDevices, ADiskHeldAsAWholeIsNotOpenedAndTheChooserSaysSo) {
  enum Holder { kStackedLoopWithAFileSystem, kExclusiveOpener, kSwapOnTheDisk };
  for (const Holder holder : {kStackedLoopWithAFileSystem, kExclusiveOpener, kSwapOnTheDisk}) {
    SCOPED_TRACE(holder);
    LoopDevice loop(64 * kMiB);
    ASSERT_TRUE(loop.ok());
    loop.Fill(0xA5);
    // The order of declaration matters: locals are destroyed in reverse, so the mount goes before
    // the loop device it lies on, and that one before the disk below.
    std::unique_ptr<LoopDevice> stacked;
    std::unique_ptr<TempMount> onStacked;
    std::unique_ptr<ExclusiveOpen> opener;
    std::unique_ptr<ActiveSwap> swap;
    if (holder == kStackedLoopWithAFileSystem) {
      stacked = std::make_unique<LoopDevice>(loop.path());
      ASSERT_TRUE(stacked->ok() && MakeExt4(stacked->path()));
      onStacked = std::make_unique<TempMount>(stacked->path(), "ext4", MS_RDONLY);
      ASSERT_TRUE(onStacked->ok());
    }
    if (holder == kExclusiveOpener) opener = std::make_unique<ExclusiveOpen>(loop.path());
    if (holder == kSwapOnTheDisk) swap = std::make_unique<ActiveSwap>(loop.path());
    // In the stacked case `onStacked` was already checked above, so its existence is enough here;
    // the other two holders report their own success.
    ASSERT_TRUE(onStacked || (opener && opener->ok()) || (swap && swap->ok()));
    // Taken after the holder is set up, since creating a file system or swap area writes to the
    // disk.
    const QByteArray before = loop.Checksum();
    DrivesSetting setting({loop.path()});
    ProgramOnLoops program(0);

    EXPECT_FALSE(program.ready());
    EXPECT_TRUE(program.openError.startsWith(discovery::kOpenErrorPrefix)) << program.openError.toStdString();
    // The prefix alone would pass the check above, so the length shows that a reason was added to
    // it.
    EXPECT_GT(program.openError.size(), discovery::kOpenErrorPrefix.size()) << "the system's reason follows";
    EXPECT_EQ(loop.Checksum(), before);
  }
}

// Someone takes the disk after the choice (another program, a second run of
// this one, a loop device stacked on it): the run is refused and writes nothing.
TEST_F(FormatRunOnLoopDevices, AHolderThatCameAfterTheChoiceRefusesTheRun) {
  enum Holder { kExclusiveOpener, kSecondRun, kStackedLoopWithAFileSystem };
  for (const Holder holder : {kExclusiveOpener, kSecondRun, kStackedLoopWithAFileSystem}) {
    SCOPED_TRACE(holder);
    LoopDevice loop(64 * kMiB);
    ASSERT_TRUE(loop.ok());
    loop.Fill(0xA5);
    DrivesSetting setting({loop.path()});
    // Both programs open the disk before a holder exists, and both succeed: opening alone keeps
    // nobody out. What excludes the other is the claim at the start of a run.
    ProgramOnLoops first(0), second(0);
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
      // Locking through the drive's handle, not a volume's, claims the whole disk. The claim lasts
      // through the second program's run because `first` is still alive with its handle open.
      ASSERT_TRUE(first.platform.DeviceIoControl(first.session.DeviceHandle, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0,
                                                 &returned));
    }
    if (holder == kStackedLoopWithAFileSystem) {
      stacked = std::make_unique<LoopDevice>(loop.path());
      ASSERT_TRUE(stacked->ok() && MakeExt4(stacked->path()));
      onStacked = std::make_unique<TempMount>(stacked->path(), "ext4", MS_RDONLY);
      ASSERT_TRUE(onStacked->ok());
    }
    const QByteArray before = loop.Checksum();

    // A quick run is enough, since it has to be refused before its first write.
    second.Format(true);
    const QStringList log = second.Log();
    EXPECT_TRUE(log.contains(kLockRefused)) << log.join('\n').toStdString();
    EXPECT_FALSE(log.contains(kCompleted));
    EXPECT_TRUE(log.filter(QStringLiteral("Ошибка")).isEmpty()) << log.join('\n').toStdString();
    EXPECT_EQ(loop.Checksum(), before);
  }
}

TEST_F(FormatRunOnLoopDevices, AReadOnlyBindMountOfAFolderIsBackAfterARefusedRun) {
  LoopDevice loop(64 * kMiB);
  ASSERT_TRUE(loop.ok());
  ASSERT_TRUE(MakeExt4WithFile(loop.path(), "held-open.txt"));
  TempMount busy(loop.path(), "ext4", MS_NOATIME);
  ASSERT_TRUE(busy.ok());
  // The open file makes the unmounting of `busy` fail. It is declared after `busy`, so it is
  // closed before that mount is taken down at the end of the test.
  QFile held(busy.dir() + "/held-open.txt");
  ASSERT_TRUE(held.open(QIODevice::ReadOnly));
  // mkfs.ext4 creates lost+found, so the folder is there without any preparation.
  TempMount folder(busy.dir() + "/lost+found");
  ASSERT_TRUE(folder.ok());
  // Linux ignores the read-only flag when a bind mount is made; it takes a second call with
  // MS_REMOUNT and MS_BIND to set it. Putting the mount back therefore needs both steps too.
  ASSERT_EQ(mount(nullptr, folder.dir().toLocal8Bit().constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
            0);
  const QString folderOptions = MountOptionsAt(folder.dir());
  // `busy` is writable, so changes may still wait in memory. Without this they could reach the
  // disk after the first checksum and look like a write of the run.
  sync();
  const QByteArray before = loop.Checksum();
  DrivesSetting setting({loop.path()});
  ProgramOnLoops program(0);
  ASSERT_TRUE(program.ready()) << program.openError.toStdString();

  program.Format(false);
  const QStringList log = program.Log();
  EXPECT_TRUE(log.contains(kLockRefused)) << log.join('\n').toStdString();
  EXPECT_TRUE(log.filter(QStringLiteral("Не удалось снова подключить")).isEmpty()) << log.join('\n').toStdString();
  EXPECT_TRUE(IsMountPoint(busy.dir()));
  EXPECT_TRUE(IsMountPoint(folder.dir()));
  // Comparing the options catches a folder that came back writable, which the check for a mount
  // point would miss.
  EXPECT_EQ(MountOptionsAt(folder.dir()), folderOptions);
  EXPECT_EQ(loop.Checksum(), before);
}

TEST_F(FormatRunOnLoopDevices, ADriveListWithAnEmptyEntryStopsTheProgramBeforeAnyNumberIsGiven) {
  LoopDevice loop(16 * kMiB);
  ASSERT_TRUE(loop.ok());
  loop.Fill(0xA5);
  // The empty entry stands at the front, at the end and in the middle. Dropping it silently would
  // shift the numbers: in ":disk" the disk would be drive 0 instead of 1.
  for (const QString& list : {":" + loop.path(), loop.path() + ":", loop.path() + "::" + loop.path()}) {
    SCOPED_TRACE(list.toStdString());
    qputenv("BRAMLEX_DRIVES", list.toLocal8Bit());
    EXPECT_THROW(platform::CreatePlatformFromEnvironment(), platform::BackendError);
    // The variable belongs to the whole process, so it is removed before the next list and before
    // other tests look for it.
    qunsetenv("BRAMLEX_DRIVES");
  }
  EXPECT_TRUE(AllBytes(loop.Read(0, 16 * kMiB), 0xA5));
}

}  // namespace
}  // namespace bramlex::platform::linuxbackend
