// A format run of the program on real block devices: loop devices the tests
// create themselves, named to the Linux backend through BRAMLEX_DRIVES. Needs root.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

#include "common/user_locale.h"
#include "discovery/enumeration.h"
#include "format/format_preparation.h"
#include "format/tests/format_rig.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/tests/loop_device.h"

namespace bramlex::format {
namespace {

using platform::linuxbackend::LinuxPlatform;
namespace loop = platform::linuxbackend::testing;

constexpr int64_t kMiB = 1 << 20;
const QString kCompleted = QStringLiteral("Низкоуровневое форматирование завершено.");
const QString kReminder = QStringLiteral("Запомнить для создания новых разделов.");

// The program's session over the drives of BRAMLEX_DRIVES, drive 0 chosen and open.
struct LoopRun {
  LoopRun() {
    SetUserLocale(QLocale(QLocale::Russian, QLocale::Russia));
    discovery::EnumerateDevices(session);
    session.SelectedDevice = 1;
    session.DeviceChosen = true;
    session.DeviceHandle =
        machine.CreateFile(session.Selected().DevicePath, platform::kGenericReadWrite, platform::kShareNone);
  }
  ~LoopRun() {
    if (session.DeviceHandle != platform::kInvalidHandle) machine.CloseHandle(session.DeviceHandle);
  }
  RunResult Start(bool quick) {
    view.quick = quick;
    return StartLowLevelFormat(session, view, clock, QStringLiteral("[1]  loop"), ReportTarget::Nowhere());
  }
  QStringList Log() const {
    QStringList out;
    for (const QString& line : log.view.format) out << line.mid(bramlex::testing::LogHarness::Stamped("").size());
    return out;
  }

  LinuxPlatform machine;
  bramlex::testing::LogHarness log;
  bramlex::testing::ThrowingErrorBoxes errors;
  discovery::Session session{machine, log.logs, errors};
  SteadyMonotonicClock clock;
  testing::RecordingFormatView view;
};

class FormatOnLoopDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = loop::LoopDevicesUnavailable();
    if (!reason.empty()) GTEST_SKIP() << reason;
  }
};

TEST_F(FormatOnLoopDevices, MountedDiskIsUnmountedAndZeroedWholeWhileTheOtherDiskKeepsEveryByte) {
  loop::LoopDevice target(32 * kMiB), other(16 * kMiB);
  ASSERT_TRUE(target.ok() && other.ok());
  target.Fill(0xA5);
  ASSERT_TRUE(loop::MakeExt4(target.path()));
  ASSERT_TRUE(loop::MakeExt4(other.path()));
  loop::TempMount targetMount(target.path(), "ext4");
  loop::TempMount otherMount(other.path(), "ext4", MS_RDONLY, "noload");  // writes nothing to its disk
  ASSERT_TRUE(targetMount.ok() && otherMount.ok());
  const std::vector<uint8_t> otherBefore = other.Read(0, 16 * kMiB);

  loop::DrivesSetting setting({target.path(), other.path()});
  {
    LoopRun run;
    ASSERT_NE(run.session.DeviceHandle, platform::kInvalidHandle);
    run.Start(false);
    const QStringList log = run.Log();
    ASSERT_GE(log.size(), 4);
    EXPECT_EQ(log.mid(log.size() - 3), QStringList({kCompleted, "", kReminder})) << log.join('\n').toStdString();
    EXPECT_FALSE(log.join('\n').contains("Ошибка"));
  }
  EXPECT_TRUE(loop::AllBytes(target.Read(0, 32 * kMiB), 0));
  EXPECT_FALSE(loop::IsMountPoint(targetMount.dir()));  // written over: not mounted again
  EXPECT_TRUE(other.Read(0, 16 * kMiB) == otherBefore);
  EXPECT_TRUE(loop::IsMountPoint(otherMount.dir()));
}

TEST_F(FormatOnLoopDevices, QuickModeZeroesExactlyTheFirst10240000Bytes) {
  loop::LoopDevice target(24 * kMiB);
  ASSERT_TRUE(target.ok());
  target.Fill(0xA5);
  loop::DrivesSetting setting({target.path()});
  {
    LoopRun run;
    run.Start(true);
    EXPECT_EQ(run.Log().mid(run.Log().size() - 3), QStringList({kCompleted, "", kReminder}));
  }
  EXPECT_TRUE(loop::AllBytes(target.Read(0, 10'240'000), 0));
  EXPECT_TRUE(loop::AllBytes(target.Read(10'240'000, 24 * kMiB - 10'240'000), 0xA5));
}

TEST_F(FormatOnLoopDevices, BusyFileSystemRefusesTheRunAndNotOneByteIsWritten) {
  loop::LoopDevice target(32 * kMiB);
  ASSERT_TRUE(target.ok());
  ASSERT_TRUE(loop::MakeExt4WithFile(target.path(), "held-open.txt"));
  loop::BusyReadOnlyMount mounted(target.path(), "held-open.txt");
  ASSERT_TRUE(mounted.ok());
  const std::vector<uint8_t> before = target.Read(0, 32 * kMiB);

  loop::DrivesSetting setting({target.path()});
  {
    LoopRun run;
    run.Start(false);
    EXPECT_EQ(run.Log().back(),
              "Невозможно заблокировать устройство. Убедитесь, что у Вас нет открытых файлов на этом устройстве и "
              "повторите попытку.");
    EXPECT_FALSE(run.view.controls.contains("normal"));  // the engine never ran
  }
  EXPECT_TRUE(target.Read(0, 32 * kMiB) == before);
  EXPECT_TRUE(loop::IsMountPoint(mounted.dir()));
}

// A small tmpfs that holds the loop devices' image files while it lives
// (TMPDIR points into it); writes that need a new page of it fail once it is full.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(int64_t bytes) : savedTmpdir_(qgetenv("TMPDIR")) {
    if (!dir_.isValid()) return;
    const QByteArray options = "size=" + QByteArray::number(bytes);
    mounted_ = mount("tmpfs", dir_.path().toLocal8Bit().constData(), "tmpfs", 0, options.constData()) == 0;
    if (mounted_) qputenv("TMPDIR", dir_.path().toLocal8Bit());
  }
  ~SmallTmpfs() {
    qputenv("TMPDIR", savedTmpdir_);
    if (mounted_) umount2(dir_.path().toLocal8Bit().constData(), MNT_DETACH);
  }
  bool ok() const { return mounted_; }

  // Takes every free page with a file of its own.
  bool Fill() {
    const int fd = open((dir_.path() + "/filler").toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::vector<char> page(4096, 1);
    while (write(fd, page.data(), page.size()) > 0) {
    }
    const bool full = errno == ENOSPC;
    close(fd);
    return full;
  }

 private:
  QTemporaryDir dir_;
  QByteArray savedTmpdir_;
  bool mounted_ = false;
};

TEST_F(FormatOnLoopDevices, ADiskThatFailsInAHoleIsWrittenEverywhereElseAndTheHoleIsReported) {
  SmallTmpfs tmpfs(8 * kMiB);
  ASSERT_TRUE(tmpfs.ok());
  loop::LoopDevice target(4 * kMiB);
  ASSERT_TRUE(target.ok());
  target.Fill(0xA5);
  // A hole of one page (sectors 2048 to 2055), then no page left to fill it
  // with. It starts a block of 64 KiB: the loop driver reports a write that
  // fails after its first page as done (the rest of it lost), and only one
  // that fails at its first page as failed.
  constexpr int64_t kHole = kMiB;
  {
    const int image = open(target.image().toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(image, 0);
    ASSERT_EQ(fallocate(image, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, kHole, 4096), 0);
    close(image);
  }
  ASSERT_TRUE(tmpfs.Fill());

  loop::DrivesSetting setting({target.path()});
  RunResult result;
  {
    LoopRun run;
    run.view.verify = true;
    result = run.Start(false);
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
  EXPECT_TRUE(loop::AllBytes(target.Read(0, 4 * kMiB), 0));
  EXPECT_EQ(result.verify, (VerifyResult{8192, 0, std::nullopt, 0, true}));
}

}  // namespace
}  // namespace bramlex::format
