// Whole format runs, from the click to the release of the volumes, on loop
// devices through the Linux backend.

#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <sys/mount.h>

#include "common/user_locale.h"
#include "discovery/enumeration.h"
#include "discovery/formatters.h"
#include "format/format_preparation.h"
#include "format/zero_fill.h"
#include "format/tests/format_rig.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/tests/loop_device.h"

namespace bramlex::platform::linuxbackend {
namespace {

using testing::AllBytes;
using testing::BusyReadOnlyMount;
using testing::DrivesSetting;
using testing::IsMountPoint;
using testing::LoopDevice;
using testing::MakeExt4;
using testing::MakeExt4WithFile;
using testing::TempMount;

constexpr int64_t kMiB = 1 << 20;
const QString kCompleted = QStringLiteral("Низкоуровневое форматирование завершено.");
const QString kLockRefused = QStringLiteral(
    "Невозможно заблокировать устройство. Убедитесь, что у Вас нет открытых файлов на этом устройстве и повторите "
    "попытку.");

// The program after start-up with drive `chosen` of the BRAMLEX_DRIVES list
// chosen and open for reading and writing without sharing.
struct ProgramOnLoops {
  explicit ProgramOnLoops(int chosen) {
    SetUserLocale(QLocale(QLocale::Russian, QLocale::Russia));
    view.clock = &clock;
    discovery::EnumerateDevices(session);
    if (chosen >= session.DeviceCount) return;
    session.SelectedDevice = chosen + 1;
    session.DeviceChosen = true;
    session.DeviceHandle =
        platform.CreateFile(session.Selected().DevicePath, platform::kGenericReadWrite, platform::kShareNone);
  }
  ~ProgramOnLoops() {
    if (session.DeviceHandle != kInvalidHandle) platform.CloseHandle(session.DeviceHandle);
  }
  bool ready() const { return session.DeviceHandle != kInvalidHandle; }

  void Format(bool quick) {
    view.quick = quick;
    format::StartLowLevelFormat(session, view, clock, QStringLiteral("loop"), format::ReportTarget::Nowhere());
  }
  QStringList Log() const {
    QStringList out;
    for (const QString& line : log.view.format) out << line.mid(bramlex::testing::LogHarness::Stamped({}).size());
    return out;
  }

  LinuxPlatform platform;
  bramlex::testing::LogHarness log;
  bramlex::testing::ThrowingErrorBoxes errors;
  discovery::Session session{platform, log.logs, errors};
  format::testing::FakeClock clock;
  format::testing::RecordingFormatView view;
};

class FormatRunOnLoopDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = testing::LoopDevicesUnavailable();
    if (!reason.empty()) GTEST_SKIP() << reason;
  }
};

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
    const int64_t total = quick ? format::kQuickWipeBytes : 64 * kMiB;
    EXPECT_TRUE(AllBytes(chosen.Read(0, total), 0));
    EXPECT_TRUE(AllBytes(chosen.Read(total, 64 * kMiB - total), 0xA5));
    EXPECT_TRUE(AllBytes(other.Read(0, 64 * kMiB), 0xA5));
  }
}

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
  TempMount second(first.dir());
  ASSERT_TRUE(second.ok());
  const std::vector<uint8_t> before = loop.Read(0, 64 * kMiB);
  DrivesSetting setting({loop.path()});
  ProgramOnLoops program(0);
  ASSERT_TRUE(program.ready());

  program.Format(false);
  EXPECT_TRUE(program.Log().contains(kLockRefused)) << program.Log().join('\n').toStdString();
  EXPECT_FALSE(program.Log().contains(kCompleted));
  EXPECT_TRUE(IsMountPoint(first.dir()));
  EXPECT_TRUE(IsMountPoint(second.dir()));
  EXPECT_TRUE(QFile::exists(second.dir() + "/held-open.txt"));
  EXPECT_TRUE(loop.Read(0, 64 * kMiB) == before);
}

TEST_F(FormatRunOnLoopDevices, ALoopDeviceDetachedDuringARunEndsItAsAborted) {
  LoopDevice loop(64 * kMiB);
  ASSERT_TRUE(loop.ok());
  DrivesSetting setting({loop.path()});
  ProgramOnLoops program(0);
  ASSERT_TRUE(program.ready());
  program.view.onPump = [&](int pump) {
    if (pump == 6) loop.Detach();  // during pass 5
  };

  program.Format(false);
  const QStringList log = program.Log();
  EXPECT_TRUE(log.contains(QStringLiteral("Устройство было отключено, прерывание..."))) << log.join('\n').toStdString();
  // Passes 1 to 4 wrote 64 KiB each; the write of pass 5 found the disk gone.
  const QString ended = QStringLiteral("Операция прекращена со смещением ") + discovery::FormatThousands(4 * 65536);
  EXPECT_FALSE(log.filter(ended).isEmpty()) << log.join('\n').toStdString();
  EXPECT_FALSE(log.contains(kCompleted));
}

}  // namespace
}  // namespace bramlex::platform::linuxbackend
