// The backend on real block devices: loop devices that each test creates
// itself, named to the backend through BRAMLEX_DRIVES. Needs root.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include "platform/linux/linux_platform.h"
#include "platform/linux/tests/loop_device.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

namespace bramlex::platform::linuxbackend {
namespace {

using testing::AllBytes;
using testing::BusyReadOnlyMount;
using testing::DrivesSetting;
using testing::IsMountPoint;
using testing::LoopDevice;
using testing::LoopOptions;
using testing::MakeExt4;
using testing::MakeExt4WithFile;
using testing::MountOptionsAt;
using testing::RunShell;
using testing::TempMount;

constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kQuickWipeBytes = 10240000;

QString DrivePath(int n) { return QStringLiteral("\\\\.\\PhysicalDrive%1").arg(n); }
QString VolumePath(const QString& name) { return QStringLiteral("\\\\.\\") + name; }

class LoopDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = testing::LoopDevicesUnavailable();
    if (!reason.empty()) GTEST_SKIP() << reason;
  }

  // Two partitions: 16 MiB from 1 MiB on, then the rest of 64 MiB.
  static void Partition(LoopDevice& loop) {
    ASSERT_TRUE(loop.AddPartitions({{kMiB, 16 * kMiB}, {17 * kMiB, 47 * kMiB}}));
  }

  static bool Ioctl(Platform& p, Handle h, uint32_t code, std::vector<uint8_t>& out, const void* in = nullptr,
                    uint32_t inSize = 0, uint32_t* returned = nullptr) {
    uint32_t count = 0;
    std::fill(out.begin(), out.end(), 0);
    const bool ok = p.DeviceIoControl(h, code, in, inSize, out.data(), static_cast<uint32_t>(out.size()), &count);
    if (returned != nullptr) *returned = count;
    return ok;
  }

  struct FillResult {
    std::vector<uint32_t> errors;  // the code of every failed write
    int64_t position = 0;
    bool gone = false;
  };

  // Zero-fills [0, total) as the format engine does: position, then write
  // blocks that grow from 64 KiB to 32 MiB, from a 4096-aligned zero buffer;
  // failed blocks are stepped over, a vanished drive ends the run.
  static FillResult ZeroFill(Platform& p, Handle h, int64_t total) {
    constexpr int64_t kLargest = 32 * kMiB;
    std::unique_ptr<uint8_t, decltype(&std::free)> buffer(static_cast<uint8_t*>(std::aligned_alloc(4096, kLargest)),
                                                          &std::free);
    std::memset(buffer.get(), 0, kLargest);
    FillResult result;
    int64_t block = 64 * 1024;
    for (int pass = 1; result.position < total; ++pass) {
      if (pass % 10 == 0) block = std::min(block * 2, kLargest);
      block = std::min(block, total - result.position);
      int64_t now = -1;
      if (!p.SetFilePointerEx(h, result.position, &now) || now != result.position) {
        result.errors.push_back(p.GetLastError());
        result.position += block;
        continue;
      }
      uint32_t written = 0;
      if (!p.WriteFile(h, buffer.get(), static_cast<uint32_t>(block), &written) || written != block) {
        const uint32_t code = p.GetLastError();
        result.errors.push_back(code);
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_DEV_NOT_EXIST) {
          result.gone = true;
          return result;
        }
      }
      result.position += block;
    }
    return result;
  }
};

// --- Probe facts -----------------------------------------------------------------------

TEST_F(LoopDeviceTest, ProbeFactsMatchBlockdevAndSysfs) {
  for (const uint32_t sectorSize : {512u, 4096u}) {
    SCOPED_TRACE(sectorSize);
    LoopDevice loop(64 * kMiB, LoopOptions{sectorSize});
    ASSERT_TRUE(loop.ok());
    DrivesSetting setting({loop.path()});
    LinuxPlatform platform;
    ASSERT_EQ(platform.Drives().size(), 1u);

    const Handle h = platform.CreateFile(DrivePath(0), kGenericRead, kShareReadWrite);
    ASSERT_NE(h, kInvalidHandle) << platform.GetLastError();
    EXPECT_EQ(platform.GetLastError(), ERROR_SUCCESS);
    std::vector<uint8_t> out(512);

    ASSERT_TRUE(Ioctl(platform, h, IOCTL_DISK_GET_DRIVE_GEOMETRY, out));
    EXPECT_EQ(ReadLayout<DISK_GEOMETRY>(out).BytesPerSector, RunShell("blockdev --getss " + loop.path()).toUInt());
    EXPECT_EQ(ReadLayout<DISK_GEOMETRY>(out).BytesPerSector, sectorSize);
    ASSERT_TRUE(Ioctl(platform, h, IOCTL_DISK_GET_LENGTH_INFO, out));
    EXPECT_EQ(ReadLayout<GET_LENGTH_INFORMATION>(out).Length, RunShell("blockdev --getsize64 " + loop.path()).toLongLong());

    STORAGE_PROPERTY_QUERY query{StorageAdapterProperty, PropertyStandardQuery, {0}};
    ASSERT_TRUE(Ioctl(platform, h, IOCTL_STORAGE_QUERY_PROPERTY, out, &query, sizeof query));
    const auto adapter = ReadLayout<STORAGE_ADAPTER_DESCRIPTOR>(out);
    EXPECT_EQ(adapter.BusType, BusTypeFileBackedVirtual);
    QFile maxKb("/sys/block/" + loop.name() + "/queue/max_hw_sectors_kb");
    ASSERT_TRUE(maxKb.open(QIODevice::ReadOnly));
    EXPECT_EQ(adapter.MaximumTransferLength, maxKb.readAll().trimmed().toUInt() * 1024);

    query.PropertyId = StorageDeviceProperty;
    uint32_t returned = 0;
    ASSERT_TRUE(Ioctl(platform, h, IOCTL_STORAGE_QUERY_PROPERTY, out, &query, sizeof query, &returned));
    const auto device = ReadLayout<STORAGE_DEVICE_DESCRIPTOR>(out);
    EXPECT_EQ(device.Size, returned);
    EXPECT_EQ(device.BusType, BusTypeFileBackedVirtual);
    EXPECT_EQ(device.SerialNumberOffset, 0u);  // a loop device has no serial
    QFile removable("/sys/block/" + loop.name() + "/removable");
    ASSERT_TRUE(removable.open(QIODevice::ReadOnly));
    EXPECT_EQ(device.RemovableMedia, removable.readAll().trimmed() == "1" ? 1 : 0);

    // A loop device takes no ATA commands: every such request is refused.
    SENDCMDINPARAMS identify{};
    identify.cBufferSize = 512;
    identify.irDriveRegs = IDEREGS{0, 1, 1, 0, 0, 0xA0, 0xEC, 0};
    std::vector<uint8_t> big(1039);
    for (const uint32_t code : {SMART_GET_VERSION, IOCTL_SCSI_GET_INQUIRY_DATA, SMART_RCV_DRIVE_DATA,
                                SMART_SEND_DRIVE_COMMAND, IOCTL_SCSI_MINIPORT}) {
      EXPECT_FALSE(Ioctl(platform, h, code, big, &identify, sizeof identify)) << std::hex << code;
      EXPECT_EQ(platform.GetLastError(), ERROR_INVALID_FUNCTION);
    }
    EXPECT_TRUE(platform.CloseHandle(h));

    EXPECT_EQ(platform.CreateFile(DrivePath(1), kGenericRead, kShareReadWrite), kInvalidHandle);
    EXPECT_EQ(platform.GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(platform.FormatMessage(ERROR_FILE_NOT_FOUND).isEmpty());
  }
}

TEST_F(LoopDeviceTest, DriveNumbersFollowTheSettingAndKeepTheirDisk) {
  LoopDevice first(8 * kMiB), second(16 * kMiB);
  ASSERT_TRUE(first.ok() && second.ok());
  LoopDevice parted(32 * kMiB, LoopOptions{0, true});
  ASSERT_TRUE(parted.ok());
  ASSERT_TRUE(parted.AddPartitions({{kMiB, 8 * kMiB}}));
  DrivesSetting setting({first.path(), "/nonexistent/disk", parted.path() + "p1", second.path()});
  LinuxPlatform platform;
  ASSERT_EQ(platform.Drives().size(), 4u);

  // A path that is no disk, or only a partition of one, keeps its number and opens nothing.
  for (const int n : {1, 2}) {
    EXPECT_EQ(platform.CreateFile(DrivePath(n), kGenericRead, kShareReadWrite), kInvalidHandle) << n;
    EXPECT_EQ(platform.GetLastError(), ERROR_FILE_NOT_FOUND);
  }
  const Handle h = platform.CreateFile(DrivePath(3), kGenericRead, kShareReadWrite);
  ASSERT_NE(h, kInvalidHandle);
  std::vector<uint8_t> out(512);
  ASSERT_TRUE(Ioctl(platform, h, IOCTL_DISK_GET_LENGTH_INFO, out));
  EXPECT_EQ(ReadLayout<GET_LENGTH_INFORMATION>(out).Length, 16 * kMiB);
  platform.CloseHandle(h);

  // Once the disk behind a number has gone, the number opens nothing, even
  // though the node is still there.
  first.Detach();
  EXPECT_EQ(platform.CreateFile(DrivePath(0), kGenericReadWrite, kShareNone), kInvalidHandle);
  EXPECT_EQ(platform.GetLastError(), ERROR_FILE_NOT_FOUND);
}

// --- Volumes ---------------------------------------------------------------------------

QStringList DriveStrings(Platform& platform) {
  std::vector<char16_t> buffer(1024);
  const uint32_t length = platform.GetLogicalDriveStrings(1024, buffer.data());
  QStringList names;
  for (const QString& root : QString::fromUtf16(buffer.data(), length).split(QChar(0), Qt::SkipEmptyParts)) {
    names.append(root);
  }
  return names;
}

TEST_F(LoopDeviceTest, FileSystemsOnTheDrivesAreTheirVolumes) {
  LoopDevice whole(32 * kMiB), parted(64 * kMiB, LoopOptions{0, true});
  ASSERT_TRUE(whole.ok() && parted.ok());
  ASSERT_TRUE(MakeExt4(whole.path()));
  Partition(parted);
  ASSERT_TRUE(MakeExt4(parted.path() + "p2"));
  TempMount onWhole(whole.path(), "ext4"), onPartition(parted.path() + "p2", "ext4");
  ASSERT_TRUE(onWhole.ok() && onPartition.ok());
  DrivesSetting setting({whole.path(), parted.path()});
  LinuxPlatform platform;

  // Only volumes of the listed drives; the system's own disk is not among them.
  EXPECT_EQ(DriveStrings(platform), QStringList({whole.name() + "\\", parted.name() + "p2\\"}));

  struct Expected {
    QString name;
    STORAGE_DEVICE_NUMBER number;
  };
  for (const Expected& e : {Expected{whole.name(), {FILE_DEVICE_DISK, 0, 0}},
                            Expected{parted.name() + "p2", {FILE_DEVICE_DISK, 1, 2}}}) {
    const Handle v = platform.CreateFile(VolumePath(e.name), kAccessNone, kShareReadWrite);
    ASSERT_NE(v, kInvalidHandle) << e.name.toStdString();
    std::vector<uint8_t> out(1024);
    ASSERT_TRUE(Ioctl(platform, v, IOCTL_STORAGE_GET_DEVICE_NUMBER, out));
    const auto number = ReadLayout<STORAGE_DEVICE_NUMBER>(out);
    EXPECT_EQ(number.DeviceType, e.number.DeviceType);
    EXPECT_EQ(number.DeviceNumber, e.number.DeviceNumber);
    EXPECT_EQ(number.PartitionNumber, e.number.PartitionNumber);
    platform.CloseHandle(v);
  }
  // Devices outside the drive list, and names that are not kernel names, do not open.
  const QString system = QFileInfo(RunShell("findmnt -nvo SOURCE /")).fileName();
  for (const QString& name : {system, QString("vda"), QString("..%2Fetc"), QString("loop0/../vda")}) {
    EXPECT_EQ(platform.CreateFile(VolumePath(name), kGenericRead, kShareReadWrite), kInvalidHandle) << name.toStdString();
  }
}

TEST_F(LoopDeviceTest, LockTakesEveryMountPointAwayAndARunWithoutWritesPutsThemBack) {
  LoopDevice loop(32 * kMiB);
  ASSERT_TRUE(loop.ok());
  ASSERT_TRUE(MakeExt4(loop.path()));
  TempMount whole(loop.path(), "ext4", MS_NOSUID | MS_NOATIME);
  ASSERT_TRUE(whole.ok());
  ASSERT_TRUE(QDir(whole.dir()).mkdir("photos"));
  QFile note(whole.dir() + "/photos/note.txt");
  ASSERT_TRUE(note.open(QIODevice::WriteOnly));
  note.write("kept");
  note.close();
  TempMount photos(whole.dir() + "/photos");  // a second mount point: a directory of it
  ASSERT_TRUE(photos.ok());
  const QString wholeOptions = MountOptionsAt(whole.dir());

  DrivesSetting setting({loop.path()});
  LinuxPlatform platform;
  const Handle v = platform.CreateFile(VolumePath(loop.name()), kGenericRead, kShareReadWrite);
  ASSERT_NE(v, kInvalidHandle);
  std::vector<uint8_t> none(0);
  ASSERT_TRUE(Ioctl(platform, v, FSCTL_LOCK_VOLUME, none)) << platform.GetLastError();
  EXPECT_FALSE(IsMountPoint(whole.dir()));
  EXPECT_FALSE(IsMountPoint(photos.dir()));
  ASSERT_TRUE(Ioctl(platform, v, FSCTL_DISMOUNT_VOLUME, none));
  EXPECT_TRUE(DriveStrings(platform).isEmpty());

  // Nothing was written to the disk: closing mounts everything again, as it was.
  ASSERT_TRUE(platform.CloseHandle(v));
  EXPECT_TRUE(IsMountPoint(whole.dir()));
  EXPECT_EQ(MountOptionsAt(whole.dir()), wholeOptions);
  EXPECT_TRUE(IsMountPoint(photos.dir()));
  EXPECT_TRUE(QFileInfo::exists(photos.dir() + "/note.txt"));
}

TEST_F(LoopDeviceTest, ABusyFileSystemRefusesTheLockAndIsMountedAgainWhereItWas) {
  LoopDevice loop(32 * kMiB);
  ASSERT_TRUE(loop.ok());
  ASSERT_TRUE(MakeExt4WithFile(loop.path(), "held-open.txt"));
  BusyReadOnlyMount first(loop.path(), "held-open.txt");
  ASSERT_TRUE(first.ok());
  TempMount second(first.dir());
  ASSERT_TRUE(second.ok());
  const std::vector<uint8_t> start = loop.Read(0, 4 * kMiB);
  ASSERT_FALSE(AllBytes(start, 0)) << "the test needs bytes a zero write would change";

  DrivesSetting setting({loop.path()});
  LinuxPlatform platform;
  const Handle drive = platform.CreateFile(DrivePath(0), kGenericReadWrite, kShareNone);
  ASSERT_NE(drive, kInvalidHandle);
  const Handle v = platform.CreateFile(VolumePath(loop.name()), kGenericRead, kShareReadWrite);
  ASSERT_NE(v, kInvalidHandle);
  std::vector<uint8_t> none(0);
  EXPECT_FALSE(Ioctl(platform, v, FSCTL_LOCK_VOLUME, none));
  EXPECT_NE(platform.GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(IsMountPoint(first.dir()));
  EXPECT_FALSE(IsMountPoint(second.dir()));  // the innermost went before the busy one refused
  ASSERT_TRUE(platform.CloseHandle(v));
  EXPECT_TRUE(IsMountPoint(second.dir()));

  // The disk stays in use, and a write to it is refused.
  int64_t at = 0;
  ASSERT_TRUE(platform.SetFilePointerEx(drive, 0, &at));
  std::unique_ptr<uint8_t, decltype(&std::free)> zeros(static_cast<uint8_t*>(std::aligned_alloc(4096, 65536)),
                                                       &std::free);
  std::memset(zeros.get(), 0, 65536);
  uint32_t written = 1;
  EXPECT_FALSE(platform.WriteFile(drive, zeros.get(), 65536, &written));
  EXPECT_EQ(platform.GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(written, 0u);
  platform.CloseHandle(drive);
  EXPECT_EQ(loop.Read(0, 4 * kMiB), start);
}

TEST_F(LoopDeviceTest, AVolumeHeldByAnotherDriverRefusesTheLock) {
  LoopDevice loop(16 * kMiB);
  ASSERT_TRUE(loop.ok());
  DrivesSetting setting({loop.path()});
  LinuxPlatform platform;
  const Handle v = platform.CreateFile(VolumePath(loop.name()), kGenericRead, kShareReadWrite);
  ASSERT_NE(v, kInvalidHandle);
  std::vector<uint8_t> none(0);
  {
    // An exclusive holder, as device-mapper, md or swap would be.
    const int holder = open(loop.path().toLocal8Bit().constData(), O_RDONLY | O_EXCL | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    EXPECT_FALSE(Ioctl(platform, v, FSCTL_LOCK_VOLUME, none));
    close(holder);
  }
  EXPECT_TRUE(Ioctl(platform, v, FSCTL_LOCK_VOLUME, none));
  platform.CloseHandle(v);
}

// --- Writing ---------------------------------------------------------------------------

TEST_F(LoopDeviceTest, QuickAndFullWipesZeroExactlyTheirRange) {
  for (const int64_t total : {kQuickWipeBytes, 64 * kMiB}) {
    SCOPED_TRACE(total);
    LoopDevice target(64 * kMiB), other(64 * kMiB);
    ASSERT_TRUE(target.ok() && other.ok());
    target.Fill(0xA5);
    other.Fill(0xA5);
    DrivesSetting setting({target.path(), other.path()});
    LinuxPlatform platform;

    const Handle h = platform.CreateFile(DrivePath(0), kGenericReadWrite, kShareNone);
    ASSERT_NE(h, kInvalidHandle);
    const FillResult result = ZeroFill(platform, h, total);
    EXPECT_TRUE(result.errors.empty());
    std::vector<uint8_t> none(0);
    Ioctl(platform, h, IOCTL_DISK_UPDATE_PROPERTIES, none);  // its result does not matter
    ASSERT_TRUE(platform.CloseHandle(h));

    EXPECT_TRUE(AllBytes(target.Read(0, total), 0));
    EXPECT_TRUE(AllBytes(target.Read(total, 64 * kMiB - total), 0xA5));
    EXPECT_TRUE(AllBytes(other.Read(0, 64 * kMiB), 0xA5));
  }
}

TEST_F(LoopDeviceTest, AnIdleMountedFileSystemIsUnmountedAndWiped) {
  LoopDevice loop(64 * kMiB);
  ASSERT_TRUE(loop.ok());
  ASSERT_TRUE(MakeExt4(loop.path()));
  TempMount mounted(loop.path(), "ext4");
  ASSERT_TRUE(mounted.ok());
  DrivesSetting setting({loop.path()});
  LinuxPlatform platform;

  const Handle drive = platform.CreateFile(DrivePath(0), kGenericReadWrite, kShareNone);
  ASSERT_NE(drive, kInvalidHandle);
  const Handle v = platform.CreateFile(VolumePath(loop.name()), kGenericRead, kShareReadWrite);
  ASSERT_NE(v, kInvalidHandle);
  std::vector<uint8_t> none(0);
  ASSERT_TRUE(Ioctl(platform, v, FSCTL_LOCK_VOLUME, none));
  ASSERT_TRUE(Ioctl(platform, v, FSCTL_DISMOUNT_VOLUME, none));
  Ioctl(platform, v, FSCTL_ALLOW_EXTENDED_DASD_IO, none);

  const FillResult result = ZeroFill(platform, drive, 64 * kMiB);
  EXPECT_TRUE(result.errors.empty());
  Ioctl(platform, drive, IOCTL_DISK_UPDATE_PROPERTIES, none);
  ASSERT_TRUE(platform.CloseHandle(v));
  EXPECT_FALSE(IsMountPoint(mounted.dir()));  // written over: not mounted again
  ASSERT_TRUE(platform.CloseHandle(drive));
  EXPECT_TRUE(AllBytes(loop.Read(0, 64 * kMiB), 0));
}

TEST_F(LoopDeviceTest, WritesIntoAMountedDiskFailWithAccessDenied) {
  LoopDevice loop(32 * kMiB);
  ASSERT_TRUE(loop.ok());
  ASSERT_TRUE(MakeExt4(loop.path()));
  TempMount mounted(loop.path(), "ext4", MS_RDONLY, "noload");
  ASSERT_TRUE(mounted.ok());
  const std::vector<uint8_t> before = loop.Read(0, 4 * kMiB);
  DrivesSetting setting({loop.path()});
  LinuxPlatform platform;

  const Handle h = platform.CreateFile(DrivePath(0), kGenericReadWrite, kShareNone);
  ASSERT_NE(h, kInvalidHandle);  // opening is allowed: its details stay readable
  const FillResult result = ZeroFill(platform, h, 4 * kMiB);
  ASSERT_FALSE(result.errors.empty());
  EXPECT_TRUE(std::all_of(result.errors.begin(), result.errors.end(),
                          [](uint32_t code) { return code == ERROR_ACCESS_DENIED; }));
  platform.CloseHandle(h);
  EXPECT_EQ(loop.Read(0, 4 * kMiB), before);
  EXPECT_TRUE(IsMountPoint(mounted.dir()));
}

TEST_F(LoopDeviceTest, WritesAreRefusedOnlyWhereAPartitionIsInUse) {
  LoopDevice loop(64 * kMiB, LoopOptions{0, true});
  ASSERT_TRUE(loop.ok());
  loop.Fill(0xA5);
  Partition(loop);
  ASSERT_TRUE(MakeExt4(loop.path() + "p1"));
  TempMount mounted(loop.path() + "p1", "ext4", MS_RDONLY, "noload");
  ASSERT_TRUE(mounted.ok());
  DrivesSetting setting({loop.path()});
  LinuxPlatform platform;
  const Handle h = platform.CreateFile(DrivePath(0), kGenericReadWrite, kShareNone);
  ASSERT_NE(h, kInvalidHandle);

  std::unique_ptr<uint8_t, decltype(&std::free)> zeros(static_cast<uint8_t*>(std::aligned_alloc(4096, kMiB)),
                                                       &std::free);
  std::memset(zeros.get(), 0, kMiB);
  struct Case {
    const char* what;
    int64_t offset;
    int64_t length;
    bool allowed;
  };
  const Case cases[] = {
      {"the partition table, before the partitions", 0, 65536, true},
      {"inside the mounted partition", 4 * kMiB, 65536, false},
      {"across the end of the mounted partition", 17 * kMiB - 32768, 65536, false},
      {"inside the free partition", 20 * kMiB, kMiB, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> before = loop.Read(c.offset, c.length);
    int64_t at = 0;
    ASSERT_TRUE(platform.SetFilePointerEx(h, c.offset, &at));
    uint32_t written = 0;
    EXPECT_EQ(platform.WriteFile(h, zeros.get(), static_cast<uint32_t>(c.length), &written), c.allowed);
    if (c.allowed) {
      EXPECT_TRUE(AllBytes(loop.Read(c.offset, c.length), 0));
    } else {
      EXPECT_EQ(platform.GetLastError(), ERROR_ACCESS_DENIED);
      EXPECT_EQ(loop.Read(c.offset, c.length), before);
    }
  }
  platform.CloseHandle(h);
}

TEST_F(LoopDeviceTest, TheExclusiveClaimLastsFromTheFirstWriteToThePropertiesUpdate) {
  LoopDevice loop(32 * kMiB);
  ASSERT_TRUE(loop.ok());
  ASSERT_TRUE(MakeExt4(loop.path()));
  DrivesSetting setting({loop.path()});
  LinuxPlatform platform;
  const Handle h = platform.CreateFile(DrivePath(0), kGenericReadWrite, kShareNone);
  ASSERT_NE(h, kInvalidHandle);
  {
    TempMount before(loop.path(), "ext4", MS_RDONLY, "noload");
    EXPECT_TRUE(before.ok()) << "an open handle alone keeps nobody out";
  }
  const FillResult result = ZeroFill(platform, h, kMiB);
  ASSERT_TRUE(result.errors.empty());
  bool formatted = true;
  RunShell("mkfs.ext4 -q -F " + loop.path() + " 2>/dev/null", &formatted);
  EXPECT_FALSE(formatted) << "nothing else can format the disk during the run";
  {
    TempMount during(loop.path(), "ext4", MS_RDONLY);
    EXPECT_FALSE(during.ok()) << "nothing can mount the disk during the run";
  }
  std::vector<uint8_t> none(0);
  Ioctl(platform, h, IOCTL_DISK_UPDATE_PROPERTIES, none);
  ASSERT_TRUE(MakeExt4(loop.path()));
  TempMount after(loop.path(), "ext4", MS_RDONLY, "noload");
  EXPECT_TRUE(after.ok());
  platform.CloseHandle(h);
}

TEST_F(LoopDeviceTest, ThePartitionTableIsReadAgainOnlyAfterTheDiskWasWritten) {
  LoopDevice loop(32 * kMiB, LoopOptions{0, true});
  ASSERT_TRUE(loop.ok());
  ASSERT_TRUE(loop.AddPartitions({{kMiB, 8 * kMiB}}));
  const QString partition = "/sys/block/" + loop.name() + "/" + loop.name() + "p1";
  DrivesSetting setting({loop.path()});
  LinuxPlatform platform;
  const Handle h = platform.CreateFile(DrivePath(0), kGenericReadWrite, kShareNone);
  ASSERT_NE(h, kInvalidHandle);
  std::vector<uint8_t> none(0);

  EXPECT_TRUE(Ioctl(platform, h, IOCTL_DISK_UPDATE_PROPERTIES, none));
  EXPECT_TRUE(QFileInfo::exists(partition)) << "nothing written: the kernel's table stays";

  ASSERT_TRUE(ZeroFill(platform, h, kMiB).errors.empty());
  Ioctl(platform, h, IOCTL_DISK_UPDATE_PROPERTIES, none);
  // The zeroed disk holds no partition table any more, and the kernel knows it.
  EXPECT_FALSE(QFileInfo::exists(partition));
  platform.CloseHandle(h);
}

TEST_F(LoopDeviceTest, ALoopDeviceDetachedDuringARunIsGone) {
  LoopDevice loop(64 * kMiB);
  ASSERT_TRUE(loop.ok());
  DrivesSetting setting({loop.path()});
  LinuxPlatform platform;
  const Handle h = platform.CreateFile(DrivePath(0), kGenericReadWrite, kShareNone);
  ASSERT_NE(h, kInvalidHandle);
  ASSERT_TRUE(ZeroFill(platform, h, kMiB).errors.empty());

  loop.Detach();
  const FillResult result = ZeroFill(platform, h, 64 * kMiB);
  EXPECT_TRUE(result.gone);
  EXPECT_EQ(result.position, 0);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0], ERROR_DEV_NOT_EXIST);
  EXPECT_FALSE(platform.FormatMessage(ERROR_DEV_NOT_EXIST).isEmpty());
  platform.CloseHandle(h);
}

TEST_F(LoopDeviceTest, AWriteProtectedDiskOpensAndRefusesWritesAsWriteProtected) {
  LoopDevice loop(8 * kMiB, LoopOptions{0, false, true});
  ASSERT_TRUE(loop.ok());
  loop.Fill(0xA5);
  DrivesSetting setting({loop.path()});
  LinuxPlatform platform;
  const Handle h = platform.CreateFile(DrivePath(0), kGenericReadWrite, kShareNone);
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_EQ(platform.GetLastError(), ERROR_SUCCESS);
  const FillResult result = ZeroFill(platform, h, kMiB);
  ASSERT_FALSE(result.errors.empty());
  EXPECT_EQ(result.errors[0], ERROR_WRITE_PROTECT);
  platform.CloseHandle(h);
  EXPECT_TRUE(AllBytes(loop.Read(0, kMiB), 0xA5));
}

}  // namespace
}  // namespace bramlex::platform::linuxbackend
