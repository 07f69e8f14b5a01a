// bramlex-cli on a loop device of its own (root only): the list, the report of
// a device without ATA pass-through, and the quick and full format runs, whose
// effect is read back from the image file.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <memory>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "cli_run.h"
#include "format/zero_fill.h"
#include "platform/linux/testing/loop_device.h"

namespace bramlex::cli::testing {
namespace {

using format::kQuickWipeBytes;
using platform::linuxbackend::testing::LoopDevice;
using platform::linuxbackend::testing::LoopDevicesUnavailable;
using platform::linuxbackend::testing::TempMount;

constexpr qint64 kImageSize = 64 * 1024 * 1024;

QByteArray Pattern(qint64 size) {
  const QByteArray unit("BRAMLEX-PATTERN\n");
  QByteArray data;
  data.reserve(size);
  while (data.size() < size) data += unit;
  data.truncate(size);
  return data;
}

bool AllZero(const QByteArray& data) {
  return std::all_of(data.begin(), data.end(), [](char c) { return c == 0; });
}

class CliOnLoopDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = LoopDevicesUnavailable();
    if (!reason.empty()) GTEST_SKIP() << reason;
    ASSERT_TRUE(dir_.isValid());
    device_ = std::make_unique<LoopDevice>(kImageSize);
    ASSERT_TRUE(device_->ok());
    QFile file(device_->image());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(Pattern(kImageSize)), kImageSize);
    file.close();
    loop_ = device_->path();
    env_ = CliEnvironment(dir_.filePath(QStringLiteral("data")));
    env_.insert(QStringLiteral("BRAMLEX_DRIVES"), loop_);
  }
  CliResult Run(QStringList arguments) {
    arguments << QStringLiteral("--accept-terms");
    return RunCli(arguments, env_);
  }
  QByteArray Image() {
    QFile file(device_->image());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }

  QTemporaryDir dir_;
  std::unique_ptr<LoopDevice> device_;
  QString loop_;
  QProcessEnvironment env_;
};

// The running process whose command line starts with `program`, 0 when none.
// The process running `program` that `parent` started (other tests may run the same program meanwhile).
pid_t ProcessOf(const QByteArray& program, qint64 parent) {
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const int pid = entry.toInt(&number);
    if (!number) continue;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly) || cmdline.readAll().split('\0').value(0) != program) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // "pid (comm) state ppid ...": the parent follows the state, after the last ')'.
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray fields = stat.readAll();
    const QList<QByteArray> rest = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
    if (rest.value(1).toLongLong() == parent) return pid;
  }
  return 0;
}

// Whether a thread of `pid` stands at the entry of the system call `number` (held there by strace).
bool InSystemCall(pid_t pid, long number) {
  const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
  for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile syscall(tasks + QLatin1Char('/') + task + QStringLiteral("/syscall"));
    if (syscall.open(QIODevice::ReadOnly) &&
        QString::fromUtf8(syscall.readAll()).section(QLatin1Char(' '), 0, 0) == QString::number(number)) {
      return true;
    }
  }
  return false;
}

TEST_F(CliOnLoopDevice, ListsOnlyTheGivenDevice) {
  const CliResult r = Run({QStringLiteral("list")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QStringList lines = r.OutLines();
  ASSERT_EQ(lines.size(), 3) << r.out.toStdString();
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("0  "))) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].contains(QStringLiteral("  131072  "))) << lines[1].toStdString();
  EXPECT_EQ(lines[2], QStringLiteral("Найдено дисков: 1"));
}

TEST_F(CliOnLoopDevice, DetailsOfADeviceWithoutAtaSayNotAvailable) {
  const CliResult r = Run({QStringLiteral("details"), QStringLiteral("0")});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.endsWith(QStringLiteral("\nСведения для этого устройства недоступны.\n"))) << r.out.toStdString();
  EXPECT_EQ(Image(), Pattern(kImageSize)) << "a report never writes";
}

TEST_F(CliOnLoopDevice, QuickFormatZeroesTheFirstAndLastBytesAndLeavesTheRest) {
  const CliResult r =
      Run({QStringLiteral("format"), QStringLiteral("0"), QStringLiteral("--quick"), QStringLiteral("--yes")});
  ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  const QByteArray image = Image();
  ASSERT_EQ(image.size(), kImageSize);
  const qint64 end = kImageSize - format::kQuickEndBytes;
  EXPECT_TRUE(AllZero(image.left(kQuickWipeBytes)));
  EXPECT_EQ(image.mid(kQuickWipeBytes, end - kQuickWipeBytes),
            Pattern(kImageSize).mid(kQuickWipeBytes, end - kQuickWipeBytes));
  EXPECT_TRUE(AllZero(image.mid(end)));
}

TEST_F(CliOnLoopDevice, FullFormatZeroesTheWholeDevice) {
  const CliResult r = Run({QStringLiteral("format"), QStringLiteral("0"), QStringLiteral("--yes")});
  ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("   Низкоуровневое форматирование завершено.\n")));
  const QByteArray image = Image();
  ASSERT_EQ(image.size(), kImageSize);
  EXPECT_TRUE(AllZero(image));
}

// Ctrl-C while the file system is being unmounted: the run ends before its
// first write, the file system is mounted again, the exit code says cancelled.
TEST_F(CliOnLoopDevice, CtrlCWhileTheVolumeIsTakenEndsTheRunWithNothingWritten) {
  if (QProcess::execute(QStringLiteral("sh"),
                        {QStringLiteral("-c"), QStringLiteral("command -v strace mkfs.ext4 >/dev/null")}) != 0) {
    GTEST_SKIP() << "needs strace and mkfs.ext4";
  }
  ASSERT_TRUE(platform::linuxbackend::testing::MakeExt4(loop_));
  auto mounted = std::make_unique<TempMount>(loop_, QStringLiteral("ext4"));
  ASSERT_TRUE(mounted->ok());
  const QString mountPoint = mounted->dir();
  QFile kept(mountPoint + QStringLiteral("/kept.txt"));
  ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
  kept.write("still here");
  kept.close();

  // strace holds every umount2 of the program two seconds at its entry.
  QProcess traced;
  traced.setProcessEnvironment(env_);
  traced.start(
      QStringLiteral("strace"),
      {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
       QStringLiteral("-e"), QStringLiteral("trace=umount2"), QStringLiteral("-e"),
       QStringLiteral("inject=umount2:delay_enter=2000000"), QStringLiteral(BRAMLEX_CLI_PATH), QStringLiteral("format"),
       QStringLiteral("0"), QStringLiteral("--quick"), QStringLiteral("--yes"), QStringLiteral("--accept-terms")});
  ASSERT_TRUE(traced.waitForStarted());
  traced.closeWriteChannel();
  QElapsedTimer waited;
  waited.start();
  pid_t program = 0;
  while (waited.elapsed() < 60'000 && traced.state() == QProcess::Running) {
    if (program == 0) program = ProcessOf(QByteArrayLiteral(BRAMLEX_CLI_PATH), traced.processId());
    if (program != 0 && InSystemCall(program, SYS_umount2)) break;
    QThread::msleep(5);
  }
  ASSERT_NE(program, 0) << "the program did not start";
  ASSERT_TRUE(InSystemCall(program, SYS_umount2))
      << "the program never unmounted: " << QString::fromUtf8(traced.readAllStandardOutput()).toStdString()
      << QString::fromUtf8(traced.readAllStandardError()).toStdString();
  ASSERT_EQ(::kill(program, SIGINT), 0);
  ASSERT_TRUE(traced.waitForFinished(120'000));

  const QString out = QString::fromUtf8(traced.readAllStandardOutput());
  EXPECT_EQ(traced.exitCode(), 130) << out.toStdString() << traced.readAllStandardError().toStdString();
  EXPECT_TRUE(
      out.contains(QStringLiteral("   Операция отменена до начала записи, данные на устройстве не изменены.\n")))
      << out.toStdString();
  EXPECT_FALSE(out.contains(QStringLiteral("Форматирование... "))) << out.toStdString();
  EXPECT_TRUE(platform::linuxbackend::testing::IsMountPoint(mountPoint)) << "the file system was not mounted again";
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("still here"));
  kept.close();
  mounted.reset();
  ASSERT_FALSE(platform::linuxbackend::testing::IsMountPoint(mountPoint));
  // The start of the disk was not zeroed: the ext4 superblock's magic number is there.
  EXPECT_EQ(Image().mid(1024 + 56, 2), QByteArray("\x53\xEF", 2));
}

// An ext4 file system on the loop device, mounted, with one file on it.
struct MountedFileSystem {
  std::unique_ptr<TempMount> mount;
  bool ok() const { return mount && mount->ok(); }
};

MountedFileSystem MountExt4(const QString& device) {
  MountedFileSystem fs;
  if (!platform::linuxbackend::testing::MakeExt4(device)) return fs;
  fs.mount = std::make_unique<TempMount>(device, QStringLiteral("ext4"));
  QFile kept(fs.mount->dir() + QStringLiteral("/kept.txt"));
  if (!kept.open(QIODevice::WriteOnly) || kept.write("still here") != 10) fs.mount.reset();
  return fs;
}

bool StillThere(const MountedFileSystem& fs) {
  if (!platform::linuxbackend::testing::IsMountPoint(fs.mount->dir())) return false;
  QFile kept(fs.mount->dir() + QStringLiteral("/kept.txt"));
  return kept.open(QIODevice::ReadOnly) && kept.readAll() == QByteArray("still here");
}

// `bramlex-cli format ... | tee log`, and the terminal goes: standard output
// is a pipe nobody reads. The first line that cannot be written stops the run
// as a hang-up would: no death by SIGPIPE, the volumes back, the report saved.
TEST_F(CliOnLoopDevice, OutputToAPipeNobodyReadsEndsTheRunAsAHangUp) {
  const MountedFileSystem fs = MountExt4(loop_);
  ASSERT_TRUE(fs.ok());
  const QString report = dir_.filePath(QStringLiteral("report.json"));
  QProcess process;
  process.setProcessEnvironment(env_);
  process.setChildProcessModifier([] {
    // The shell's default for SIGPIPE, and a pipe whose reading end is closed.
    std::signal(SIGPIPE, SIG_DFL);
    int ends[2];
    if (pipe(ends) == 0) {
      dup2(ends[1], STDOUT_FILENO);
      close(ends[0]);
      close(ends[1]);
    }
  });
  process.start(QStringLiteral(BRAMLEX_CLI_PATH),
                {QStringLiteral("format"), QStringLiteral("0"), QStringLiteral("--quick"), QStringLiteral("--yes"),
                 QStringLiteral("--accept-terms"), QStringLiteral("--report"), report});
  ASSERT_TRUE(process.waitForStarted());
  process.closeWriteChannel();
  ASSERT_TRUE(process.waitForFinished(120'000));
  const QString err = QString::fromUtf8(process.readAllStandardError());
  ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << "killed by a signal; " << err.toStdString();
  EXPECT_EQ(process.exitCode(), 129) << err.toStdString();
  QFile saved(report);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << err.toStdString();
  EXPECT_TRUE(saved.readAll().contains("\"outcome\": \"cancelled\""));
  EXPECT_TRUE(StillThere(fs));
  EXPECT_EQ(Image().mid(1024 + 56, 2), QByteArray("\x53\xEF", 2)) << "the disk was written";
}

// A --report that cannot be created (here: in a read-only folder, which root
// cannot write either) refuses the run before its volumes are touched.
TEST_F(CliOnLoopDevice, AReportThatCannotBeCreatedRefusesTheRunBeforeAnyWrite) {
  const MountedFileSystem fs = MountExt4(loop_);
  ASSERT_TRUE(fs.ok());
  TempMount readOnlyFolder(QStringLiteral("tmpfs"), QStringLiteral("tmpfs"), MS_RDONLY);
  ASSERT_TRUE(readOnlyFolder.ok());
  const QString report = readOnlyFolder.dir() + QStringLiteral("/report.json");
  const CliResult r = Run({QStringLiteral("format"), QStringLiteral("0"), QStringLiteral("--quick"),
                           QStringLiteral("--yes"), QStringLiteral("--report"), report});
  EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("Отчёт не может быть создан (") + report +
                             QStringLiteral("): файловая система только для чтения")))
      << r.out.toStdString();
  EXPECT_FALSE(r.out.contains(QStringLiteral("Блокирование устройства... ")));
  EXPECT_TRUE(StillThere(fs));
  EXPECT_EQ(Image().mid(1024 + 56, 2), QByteArray("\x53\xEF", 2)) << "the disk was written";
}

TEST_F(CliOnLoopDevice, ADriveListWithAnEmptyEntryOrARepeatedDiskIsRefusedAtStartUp) {
  for (const QString& list :
       {QStringLiteral(":") + loop_, loop_ + QStringLiteral(":"), loop_ + QStringLiteral(":") + loop_}) {
    SCOPED_TRACE(list.toStdString());
    env_.insert(QStringLiteral("BRAMLEX_DRIVES"), list);
    const CliResult r =
        Run({QStringLiteral("format"), QStringLiteral("0"), QStringLiteral("--quick"), QStringLiteral("--yes")});
    EXPECT_EQ(r.exitCode, 2) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("BRAMLEX_DRIVES"))) << r.err.toStdString();
    EXPECT_EQ(Image(), Pattern(kImageSize));
  }
}

}  // namespace
}  // namespace bramlex::cli::testing
