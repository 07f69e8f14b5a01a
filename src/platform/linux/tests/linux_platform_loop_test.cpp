// The backend on real block devices: loop devices that each test creates
// itself, named to the backend through BRAMLEX_DRIVES. Needs root.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <latch>
#include <memory>
#include <sys/file.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

#include "platform/linux/linux_platform.h"
#include "platform/linux/testing/loop_device.h"
#include "platform/platform_factory.h"
#include "platform/testing/platform_printers.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

namespace bramlex::platform::linuxbackend {
namespace {

using testing::ActiveSwap;
using testing::AllBytes;
using testing::DrivesSetting;
using testing::ExclusiveOpen;
using testing::IsMountPoint;
using testing::LoopDevice;
using testing::LoopOptions;
using testing::MakeExt4;
using testing::MountInOtherNamespace;
using testing::MountOptionsAt;
using testing::RunShell;
using testing::TempMount;

constexpr int64_t kMiB = 1 << 20;

// With the escapes resolved, number 0 gives \\.\PhysicalDrive0. The number is the place in the
// drive list, counted from 0, not the kernel's loop number.
QString DrivePath(int n) { return QStringLiteral("\\\\.\\PhysicalDrive%1").arg(n); }
QString VolumePath(const QString& name) { return QStringLiteral("\\\\.\\") + name; }

// Collects the steps the tests share: partitioning, device requests, the claim and a checked write
// of zeros. SetUp skips a test where loop devices cannot be used, so the bodies do not ask again.
class LoopDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = testing::LoopDevicesUnavailable();
    if (!reason.empty()) GTEST_SKIP() << reason;
  }

  // Two partitions: 16 MiB from 1 MiB on, then the rest of 64 MiB.
  static void Partition(LoopDevice& loop) {
    // The first partition covers 1 to 17 MiB and the second 17 to 64 MiB, so they touch and the
    // second one ends with the disk.
    ASSERT_TRUE(loop.AddPartitions({{kMiB, 16 * kMiB}, {17 * kMiB, 47 * kMiB}}));
  }

  // Sends one request with `out` as the output buffer; an empty vector stands for a request
  // without output. The caller chooses the size of `out`, which must hold the structure it reads
  // from it.
  static bool Ioctl(Platform& p, Handle h, uint32_t code, std::vector<uint8_t>& out, const void* in = nullptr,
                    uint32_t inSize = 0, uint32_t* returned = nullptr) {
    uint32_t count = 0;
    // The buffer is reused between requests. Clearing it keeps an answer of an earlier request
    // from passing for the answer of this one.
    std::fill(out.begin(), out.end(), 0);
    const bool ok = p.DeviceIoControl(h, code, in, inSize, out.data(), static_cast<uint32_t>(out.size()), &count);
    if (returned != nullptr) *returned = count;
    return ok;
  }

  // What the format preparation does once the volumes are out of use.
  static bool Claim(Platform& p, Handle drive) {
    // The same control code works on two kinds of handle: on a volume it unmounts the file system,
    // on a drive it claims the whole disk for writing.
    std::vector<uint8_t> none(0);
    return Ioctl(p, drive, FSCTL_LOCK_VOLUME, none);
  }

  // One write of `bytes` zeros at `offset`, from a buffer aligned as the
  // format engine aligns its own; the last error when it fails (ERROR_WRITE_FAULT
  // for a short write), else ERROR_SUCCESS.
  static uint32_t WriteZeros(Platform& p, Handle h, int64_t offset, int64_t bytes) {
    // `bytes` has to be a multiple of 4096, as aligned_alloc asks of a size for this alignment;
    // the callers pass 4096, 65536 or 1 MiB. The unique_ptr frees the buffer on each of the
    // returns below.
    std::unique_ptr<uint8_t, decltype(&std::free)> zeros(
        static_cast<uint8_t*>(std::aligned_alloc(4096, static_cast<std::size_t>(bytes))), &std::free);
    std::memset(zeros.get(), 0, static_cast<std::size_t>(bytes));
    // -1 is no valid position, so a seek that claims success without setting the new position is
    // noticed by the comparison.
    int64_t at = -1;
    if (!p.SetFilePointerEx(h, offset, &at) || at != offset) return p.GetLastError();
    // Starts at 1 so that the check after a failed write means something: the backend itself has
    // to set the count to 0.
    uint32_t written = 1;
    if (p.WriteFile(h, zeros.get(), static_cast<uint32_t>(bytes), &written))
      return written == bytes ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
    EXPECT_EQ(written, 0u) << "a failed write reports nothing written";
    return p.GetLastError();
  }
};

// --- Probe facts -----------------------------------------------------------------------

TEST_F(LoopDeviceTest, ProbeFactsMatchBlockdevAndSysfs) {
  // Both sector sizes run through the same checks, so a value fixed at 512 somewhere in the
  // backend would fail in the second pass.
  for (const uint32_t sectorSize : {512u, 4096u}) {
    SCOPED_TRACE(sectorSize);
    LoopDevice loop(64 * kMiB, LoopOptions{sectorSize});
    ASSERT_TRUE(loop.ok());
    DrivesSetting setting({loop.path()});
    LinuxPlatform platform;
    ASSERT_EQ(platform.Drives().size(), 1u);

    const Handle h = platform.CreateFile(DrivePath(0), kGenericRead, kShareReadWrite);
    ASSERT_NE(h, kInvalidHandle) << platform.GetLastError();
    // A successful call has to leave ERROR_SUCCESS behind, because callers read the last error
    // after success as well.
    EXPECT_EQ(platform.GetLastError(), ERROR_SUCCESS);
    std::vector<uint8_t> out(512);

    ASSERT_TRUE(Ioctl(platform, h, IOCTL_DISK_GET_DRIVE_GEOMETRY, out));
    // Compared with the system's own tool and, below, with the size asked for, so that a loop
    // device that ignored the option would be noticed too.
    EXPECT_EQ(ReadLayout<DISK_GEOMETRY>(out).BytesPerSector, RunShell("blockdev --getss " + loop.path()).toUInt());
    EXPECT_EQ(ReadLayout<DISK_GEOMETRY>(out).BytesPerSector, sectorSize);
    ASSERT_TRUE(Ioctl(platform, h, IOCTL_DISK_GET_LENGTH_INFO, out));
    EXPECT_EQ(ReadLayout<GET_LENGTH_INFORMATION>(out).Length,
              RunShell("blockdev --getsize64 " + loop.path()).toLongLong());

    STORAGE_PROPERTY_QUERY query{StorageAdapterProperty, PropertyStandardQuery, {0}};
    ASSERT_TRUE(Ioctl(platform, h, IOCTL_STORAGE_QUERY_PROPERTY, out, &query, sizeof query));
    const auto adapter = ReadLayout<STORAGE_ADAPTER_DESCRIPTOR>(out);
    EXPECT_EQ(adapter.BusType, BusTypeFileBackedVirtual);
    QFile maxKb("/sys/block/" + loop.name() + "/queue/max_hw_sectors_kb");
    ASSERT_TRUE(maxKb.open(QIODevice::ReadOnly));
    // The sysfs file counts in KiB and the descriptor in bytes: 512 in the file has to come out as
    // 524288.
    EXPECT_EQ(adapter.MaximumTransferLength, maxKb.readAll().trimmed().toUInt() * 1024);

    query.PropertyId = StorageDeviceProperty;
    uint32_t returned = 0;
    ASSERT_TRUE(Ioctl(platform, h, IOCTL_STORAGE_QUERY_PROPERTY, out, &query, sizeof query, &returned));
    const auto device = ReadLayout<STORAGE_DEVICE_DESCRIPTOR>(out);
    // The descriptor states its own length, which must agree with the number of bytes the request
    // reports as returned.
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
      // One input block serves the five codes. The refusal must come as ERROR_INVALID_FUNCTION,
      // which says that the device does not know the request, not that the input was bad.
      EXPECT_FALSE(Ioctl(platform, h, code, big, &identify, sizeof identify)) << std::hex << code;
      EXPECT_EQ(platform.GetLastError(), ERROR_INVALID_FUNCTION);
    }
    EXPECT_TRUE(platform.CloseHandle(h));

    // The list has one entry, so number 1 names no drive. The code has to be "file not found", and
    // it must have a text.
    EXPECT_EQ(platform.CreateFile(DrivePath(1), kGenericRead, kShareReadWrite), kInvalidHandle);
    EXPECT_EQ(platform.GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(platform.FormatMessage(ERROR_FILE_NOT_FOUND).isEmpty());
  }
}

// The two disks differ in size, so the length read through number 1 shows which disk is behind it:
// 16 MiB can only be the second entry.
TEST_F(LoopDeviceTest, DriveNumbersFollowTheSettingAndKeepTheirDisk) {
  LoopDevice first(8 * kMiB), second(16 * kMiB);
  ASSERT_TRUE(first.ok() && second.ok());
  DrivesSetting setting({first.path(), second.path()});
  LinuxPlatform platform;
  ASSERT_EQ(platform.Drives().size(), 2u);

  const Handle h = platform.CreateFile(DrivePath(1), kGenericRead, kShareReadWrite);
  ASSERT_NE(h, kInvalidHandle);
  std::vector<uint8_t> out(512);
  ASSERT_TRUE(Ioctl(platform, h, IOCTL_DISK_GET_LENGTH_INFO, out));
  EXPECT_EQ(ReadLayout<GET_LENGTH_INFORMATION>(out).Length, 16 * kMiB);
  platform.CloseHandle(h);

  // Once the disk behind a number has gone, the number opens nothing, even
  // though the node is still there.
  first.Detach();
  // The number stays tied to the disk it was given for. It is not handed on to the next disk, and
  // it does not open whatever the node now leads to.
  EXPECT_EQ(platform.CreateFile(DrivePath(0), kGenericReadWrite, kShareNone), kInvalidHandle);
  EXPECT_EQ(platform.GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Refused as the program starts, before any drive gets a number.
TEST_F(LoopDeviceTest, ADriveListWithAnEmptyEntryOrADiskNamedTwiceIsRefused) {
  LoopDevice first(8 * kMiB), second(8 * kMiB);
  ASSERT_TRUE(first.ok() && second.ok());
  first.Fill(0xA5);
  // A second node of the first disk, under another name.
  QTemporaryDir nodes;
  const QString byNumber = nodes.path() + "/same-disk";
  // The file holds "major:minor", such as "7:3"; the two parts are what mknod needs to make
  // another node for the same device.
  const QStringList number = RunShell("cat /sys/class/block/" + first.name() + "/dev").split(':');
  ASSERT_EQ(number.size(), 2);
  bool made = false;
  RunShell("mknod " + byNumber + " b " + number[0] + " " + number[1], &made);
  ASSERT_TRUE(made);
  const QString a = first.path(), b = second.path();
  // The first four lists have an empty entry at the front, at the end, in the middle, or nothing
  // else. The last two name one disk twice, once by the same path and once through the second
  // node, so comparing paths would not be enough.
  for (const QString& list :
       {":" + a, a + ":", a + "::" + b, QString(":"), a + ":" + b + ":" + a, a + ":" + byNumber}) {
    SCOPED_TRACE(list.toStdString());
    // The same list is given twice: straight to the constructor, which throws its own type, and
    // through the environment, where the factory's callers see a BackendError.
    EXPECT_THROW(LinuxPlatform(std::optional<QString>(list)), DriveListError);
    qputenv("BRAMLEX_DRIVES", list.toLocal8Bit());
    EXPECT_THROW(CreatePlatformFromEnvironment(), BackendError);
    qunsetenv("BRAMLEX_DRIVES");
  }
  // The counter-check: the same two disks in a proper list are accepted, so the refusals above
  // come from the form of the lists.
  EXPECT_EQ(LinuxPlatform(std::optional<QString>(a + ":" + b)).Drives().size(), 2u);
  EXPECT_TRUE(AllBytes(first.Read(0, 8 * kMiB), 0xA5));
}

// An entry that is no whole disk would leave its number empty and the user
// guessing: it is refused by name, with the reason.
TEST_F(LoopDeviceTest, ADriveListEntryThatIsNoWholeDiskIsRefusedByName) {
  LoopDevice disk(8 * kMiB);
  // The second option is set here and in the other tests that partition a disk, which rely on
  // nodes such as "p1" appearing.
  LoopDevice parted(32 * kMiB, LoopOptions{0, true});
  ASSERT_TRUE(disk.ok() && parted.ok());
  ASSERT_TRUE(parted.AddPartitions({{kMiB, 8 * kMiB}}));
  QTemporaryDir dir;
  const QString file = dir.path() + "/file", fifo = dir.path() + "/fifo";
  bool made = false;
  // Opening a FIFO for reading normally waits for a writer, so a check that simply opened the
  // entry could hang on this case.
  RunShell("truncate -s 1M " + file + " && mkfifo " + fifo, &made);
  ASSERT_TRUE(made);
  const QString relative = disk.path().mid(1);  // "dev/loopN"
  // An entry and the reason expected for it; the message must contain both, joined by a dash.
  struct Case {
    QString entry, why;
  };
  const Case cases[] = {{file, "не блочное устройство"},        {"/dev/null", "не блочное устройство"},
                        {fifo, "не блочное устройство"},        {"/nonexistent/disk", "нет такого устройства"},
                        {parted.path() + "p1", "раздел диска"}, {relative, "не абсолютный путь"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.toStdString());
    try {
      // A proper disk stands before the bad entry, so the error has to name the second entry and
      // cannot just blame the list.
      LinuxPlatform platform(std::optional<QString>(disk.path() + ":" + c.entry));
      ADD_FAILURE() << "accepted";
    } catch (const DriveListError& e) {
      // The exception carries its text as UTF-8 bytes; they are converted before the comparison
      // with the Russian reason.
      const QString message = QString::fromUtf8(e.what());
      EXPECT_TRUE(message.contains(c.entry + " — " + c.why)) << e.what();
    }
  }
}

TEST_F(LoopDeviceTest, WithoutADriveListOnlyLoopDevicesOverWritableFilesAreDisks) {
  LoopDevice writable(8 * kMiB), readOnly(8 * kMiB, LoopOptions{0, false, true});
  ASSERT_TRUE(writable.ok() && readOnly.ok());
  LoopDevice stacked(writable.path());
  ASSERT_TRUE(stacked.ok());
  // nullopt means that no list was given, which differs from an empty one: the backend then looks
  // for disks by itself.
  const LinuxPlatform platform{std::nullopt};
  QStringList names;
  for (const DriveEntry& drive : platform.Drives()) names << drive.name;
  // The test looks for single names and does not compare the whole list, because the machine may
  // have other loop devices that count as disks.
  EXPECT_TRUE(names.contains(writable.name()));
  EXPECT_FALSE(names.contains(readOnly.name())) << "a read-only image is no disk to wipe";
  EXPECT_FALSE(names.contains(stacked.name())) << "a loop device over another disk is no disk of its own";
}

// --- Sharing and the claim -------------------------------------------------------------

TEST_F(LoopDeviceTest, ADiskHeldAsAWholeDoesNotOpenWithoutSharing) {
  enum Holder { kExclusiveOpener, kSwapOnTheDisk, kLoopOnTheDisk, kLoopOnAPartition };
  for (const Holder holder : {kExclusiveOpener, kSwapOnTheDisk, kLoopOnTheDisk, kLoopOnAPartition}) {
    SCOPED_TRACE(holder);
    LoopDevice loop(32 * kMiB, LoopOptions{0, true});
    ASSERT_TRUE(loop.ok());
    // Declared outside the conditions, so the holder stays until the end of the pass. `stacked`
    // also gives the expected holder its name further down.
    std::unique_ptr<ExclusiveOpen> opener;
    std::unique_ptr<ActiveSwap> swap;
    std::unique_ptr<LoopDevice> stacked;
    if (holder == kExclusiveOpener) opener = std::make_unique<ExclusiveOpen>(loop.path());
    if (holder == kSwapOnTheDisk) swap = std::make_unique<ActiveSwap>(loop.path());
    if (holder == kLoopOnTheDisk) stacked = std::make_unique<LoopDevice>(loop.path());
    if (holder == kLoopOnAPartition) {
      // In this case the disk itself is free and just its partition lies under another loop
      // device; opening without sharing is expected to fail all the same.
      ASSERT_TRUE(loop.AddPartitions({{kMiB, 8 * kMiB}}));
      stacked = std::make_unique<LoopDevice>(loop.path() + "p1");
    }
    ASSERT_TRUE((opener && opener->ok()) || (swap && swap->ok()) || (stacked && stacked->ok()));
    DrivesSetting setting({loop.path()});
    LinuxPlatform platform;

    EXPECT_EQ(platform.CreateFile(DrivePath(0), kGenericReadWrite, kShareNone), kInvalidHandle);
    // A sharing violation, unlike the ERROR_ACCESS_DENIED of a refused claim, tells the caller
    // that the opening itself met a holder.
    EXPECT_EQ(platform.GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(platform.FormatMessage(ERROR_SHARING_VIOLATION).isEmpty());
    const DriveHolder::Kind kind = holder == kExclusiveOpener ? DriveHolder::Kind::Exclusive
                                   : holder == kSwapOnTheDisk ? DriveHolder::Kind::Swap
                                                              : DriveHolder::Kind::Stacked;
    // Comparing the whole list also rules out further entries. The loop device over partition 1 is
    // expected under the name of the disk and as a holder of the whole, not under "p1". An
    // exclusive opener and swap have no name to give.
    EXPECT_EQ(platform.DriveHolders(DrivePath(0)),
              (std::vector<DriveHolder>{{loop.name(), true, kind, stacked ? stacked->name() : QString()}}));
    // Shared opening, as the walk over the drives does, still works.
    const Handle shared = platform.CreateFile(DrivePath(0), kGenericRead, kShareReadWrite);
    EXPECT_NE(shared, kInvalidHandle);
    platform.CloseHandle(shared);
  }
}

// A disk whose partition is mounted, swap, mounted elsewhere, held by another
// program or under a loop device opens without sharing, but is not claimed:
// the list of its holders names every one of them but the mounted volume,
// which is the format preparation's to take.
TEST_F(LoopDeviceTest, ADiskWhosePartsAreMerelyInUseOpensAndItsClaimIsRefused) {
  // The first four users are in place before the disk is opened. The last comes after it, since a
  // loop device over a partition would prevent the opening, as the test before this one shows.
  enum User {
    kMountedPartition,
    kSwapOnAPartition,
    kMountedInAnotherNamespace,
    kExclusiveOpenerOfAPartition,
    kLoopStackedAfterOpening
  };
  for (const User user : {kMountedPartition, kSwapOnAPartition, kMountedInAnotherNamespace,
                          kExclusiveOpenerOfAPartition, kLoopStackedAfterOpening}) {
    SCOPED_TRACE(user);
    LoopDevice loop(64 * kMiB, LoopOptions{0, true});
    ASSERT_TRUE(loop.ok());
    Partition(loop);
    ASSERT_TRUE(MakeExt4(loop.path() + "p2"));
    std::unique_ptr<TempMount> mounted;
    std::unique_ptr<ActiveSwap> swap;
    std::unique_ptr<MountInOtherNamespace> elsewhere;
    std::unique_ptr<ExclusiveOpen> opener;
    // ext4 may replay its journal even for a read-only mount; "noload" leaves it alone, so the
    // mount does not change the checksum.
    if (user == kMountedPartition)
      mounted = std::make_unique<TempMount>(loop.path() + "p2", "ext4", MS_RDONLY, "noload");
    if (user == kSwapOnAPartition) swap = std::make_unique<ActiveSwap>(loop.path() + "p2");
    if (user == kMountedInAnotherNamespace) elsewhere = std::make_unique<MountInOtherNamespace>(loop.path() + "p2");
    if (user == kExclusiveOpenerOfAPartition) opener = std::make_unique<ExclusiveOpen>(loop.path() + "p2");
    // The stacked loop device does not exist yet at this point, so its case passes here and is
    // checked after the opening.
    ASSERT_TRUE(user == kLoopStackedAfterOpening || (mounted && mounted->ok()) || (swap && swap->ok()) ||
                (elsewhere && elsewhere->ok()) || (opener && opener->ok()));
    const QByteArray before = loop.Checksum();
    DrivesSetting setting({loop.path()});
    LinuxPlatform platform;

    const Handle h = platform.CreateFile(DrivePath(0), kGenericReadWrite, kShareNone);
    ASSERT_NE(h, kInvalidHandle) << platform.GetLastError();
    std::unique_ptr<LoopDevice> stacked;
    if (user == kLoopStackedAfterOpening) {
      stacked = std::make_unique<LoopDevice>(loop.path() + "p2");
      ASSERT_TRUE(stacked->ok());
    }
    const QString part = loop.name() + "p2";
    // Stays empty for the mounted partition: a volume mounted here can still be unmounted by the
    // preparation and is not listed as a holder, though the claim is refused because of it.
    std::vector<DriveHolder> holders;
    if (user == kSwapOnAPartition) holders = {{part, false, DriveHolder::Kind::Swap, {}}};
    // A mount in another namespace is not visible from here. The partition is just found to be
    // taken, so it looks the same as one held by an exclusive opener.
    if (user == kMountedInAnotherNamespace || user == kExclusiveOpenerOfAPartition) {
      holders = {{part, false, DriveHolder::Kind::Exclusive, {}}};
    }
    // Stacked on partition 2, yet expected under the disk's name and as a holder of the whole.
    if (user == kLoopStackedAfterOpening) holders = {{loop.name(), true, DriveHolder::Kind::Stacked, stacked->name()}};
    EXPECT_EQ(platform.DriveHolders(DrivePath(0)), holders);
    EXPECT_FALSE(Claim(platform, h));
    EXPECT_EQ(platform.GetLastError(), ERROR_ACCESS_DENIED);
    // The refused claim must leave the handle without the right to write. Even the first MiB,
    // which lies before both partitions, is not to be touched.
    EXPECT_EQ(WriteZeros(platform, h, 0, kMiB), ERROR_ACCESS_DENIED);
    platform.CloseHandle(h);
    EXPECT_EQ(loop.Checksum(), before);
    EXPECT_TRUE(!swap || ActiveSwap::Active(loop.path() + "p2")) << "asking turned the swap off";
  }
}

// --- Volumes ---------------------------------------------------------------------------

QStringList DriveStrings(Platform& platform) {
  // Returns the volume roots as the backend lists them. The answer is one buffer of names
  // separated by null characters, such as "loop5\" followed by a null; empty parts are dropped
  // while splitting, so the closing null adds no name.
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
  // They come in the system's order of block devices, which the loop numbers
  // the kernel handed out decide.
  QStringList found = DriveStrings(platform);
  found.sort();
  // The file system on the whole disk has the disk's name, the other one that of its partition.
  // The table and the empty partition 1 add no volume.
  QStringList expected({whole.name() + "\\", parted.name() + "p2\\"});
  expected.sort();
  EXPECT_EQ(found, expected);

  // Pairs a volume with the device number it must report: the place of its disk in the drive list,
  // then its partition, where 0 means the whole disk. Partition 2 of the second disk is therefore
  // {1, 2}.
  struct Expected {
    QString name;
    STORAGE_DEVICE_NUMBER number;
  };
  for (const Expected& e :
       {Expected{whole.name(), {FILE_DEVICE_DISK, 0, 0}}, Expected{parted.name() + "p2", {FILE_DEVICE_DISK, 1, 2}}}) {
    // Opened without read or write access, which has to be enough to ask for the device number.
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
  // The last two names contain a slash or an escaped one. Appended to a directory unchecked,
  // "loop0/../vda" would lead to another device than the one it begins with.
  for (const QString& name : {system, QString("vda"), QString("..%2Fetc"), QString("loop0/../vda")}) {
    EXPECT_EQ(platform.CreateFile(VolumePath(name), kGenericRead, kShareReadWrite), kInvalidHandle)
        << name.toStdString();
  }
}

TEST_F(LoopDeviceTest, LockTakesEveryMountPointAwayAndARunWithoutWritesPutsThemBack) {
  LoopDevice loop(32 * kMiB);
  ASSERT_TRUE(loop.ok());
  ASSERT_TRUE(MakeExt4(loop.path()));
  // Two flags that differ from the defaults, so a mount put back without its options would show in
  // the comparison at the end.
  TempMount whole(loop.path(), "ext4", MS_NOSUID | MS_NOATIME);
  ASSERT_TRUE(whole.ok());
  ASSERT_TRUE(QDir(whole.dir()).mkdir("photos"));
  QFile note(whole.dir() + "/photos/note.txt");
  ASSERT_TRUE(note.open(QIODevice::WriteOnly));
  note.write("kept");
  // Closed before the lock: an open file would make the file system busy and the lock would be
  // refused.
  note.close();
  TempMount photos(whole.dir() + "/photos");  // a second mount point: a directory of it
  ASSERT_TRUE(photos.ok());
  const QString wholeOptions = MountOptionsAt(whole.dir());

  DrivesSetting setting({loop.path()});
  LinuxPlatform platform;
  // The lock belongs to this handle. The mounts stay away as long as it is open, and closing it
  // puts them back.
  const Handle v = platform.CreateFile(VolumePath(loop.name()), kGenericRead, kShareReadWrite);
  ASSERT_NE(v, kInvalidHandle);
  std::vector<uint8_t> none(0);
  // One lock has to take both mount points away. The directory mounted a second time keeps the
  // file system in use until it is unmounted too.
  ASSERT_TRUE(Ioctl(platform, v, FSCTL_LOCK_VOLUME, none)) << platform.GetLastError();
  EXPECT_FALSE(IsMountPoint(whole.dir()));
  EXPECT_FALSE(IsMountPoint(photos.dir()));
  ASSERT_TRUE(Ioctl(platform, v, FSCTL_DISMOUNT_VOLUME, none));
  // Volumes are found through their mounts, so the list is empty while the file system is
  // unmounted.
  EXPECT_TRUE(DriveStrings(platform).isEmpty());

  // Nothing was written to the disk: closing mounts everything again, as it was.
  ASSERT_TRUE(platform.CloseHandle(v));
  EXPECT_TRUE(IsMountPoint(whole.dir()));
  EXPECT_EQ(MountOptionsAt(whole.dir()), wholeOptions);
  EXPECT_TRUE(IsMountPoint(photos.dir()));
  // The note is visible here only if the directory "photos" was mounted again, and not the root of
  // the file system.
  EXPECT_TRUE(QFileInfo::exists(photos.dir() + "/note.txt"));
}

TEST_F(LoopDeviceTest, ABusyFileSystemRefusesTheLockAndIsMountedAgainWhereItWas) {
  testing::TwiceMountedBusyDisk busy(32 * kMiB);
  ASSERT_TRUE(busy.ok());
  const LoopDevice& loop = busy.loop;
  // Read while the disk is mounted and busy. The check that it is not all zeros is needed, because
  // a forbidden write of zeros over zeros would go unnoticed.
  const std::vector<uint8_t> start = loop.Read(0, 4 * kMiB);
  ASSERT_FALSE(AllBytes(start, 0)) << "the test needs bytes a zero write would change";

  DrivesSetting setting({loop.path()});
  LinuxPlatform platform;
  const Handle drive = platform.CreateFile(DrivePath(0), kGenericReadWrite, kShareNone);
  ASSERT_NE(drive, kInvalidHandle);
  const Handle v = platform.CreateFile(VolumePath(loop.name()), kGenericRead, kShareReadWrite);
  ASSERT_NE(v, kInvalidHandle);
  std::vector<uint8_t> none(0);
  // The lock works from the inside out: the second mount goes, then the first refuses. The handle
  // remembers what it took away, and a failed lock does not put it back at once.
  EXPECT_FALSE(Ioctl(platform, v, FSCTL_LOCK_VOLUME, none));
  EXPECT_NE(platform.GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(IsMountPoint(busy.first->dir()));
  EXPECT_FALSE(IsMountPoint(busy.second->dir()));  // the innermost went before the busy one refused
  // Closing the handle is what mounts the second point again, so a caller has to close it after a
  // refused lock as well.
  ASSERT_TRUE(platform.CloseHandle(v));
  EXPECT_TRUE(IsMountPoint(busy.second->dir()));

  // The disk stays in use, and a write to it is refused.
  EXPECT_EQ(WriteZeros(platform, drive, 0, 65536), ERROR_ACCESS_DENIED);
  platform.CloseHandle(drive);
  EXPECT_EQ(loop.Read(0, 4 * kMiB), start);
}

TEST_F(LoopDeviceTest, AMountPointThatCannotComeBackIsNamedWithItsReason) {
  LoopDevice loop(32 * kMiB);
  ASSERT_TRUE(loop.ok());
  ASSERT_TRUE(MakeExt4(loop.path()));
  // Held by a pointer so that the test can end the mount early, while the volume is still locked.
  auto mounted = std::make_unique<TempMount>(loop.path(), "ext4");
  ASSERT_TRUE(mounted->ok());
  const QString dir = mounted->dir();
  DrivesSetting setting({loop.path()});
  LinuxPlatform platform;
  const Handle v = platform.CreateFile(VolumePath(loop.name()), kGenericRead, kShareReadWrite);
  ASSERT_NE(v, kInvalidHandle);
  std::vector<uint8_t> none(0);
  ASSERT_TRUE(Ioctl(platform, v, FSCTL_LOCK_VOLUME, none));
  // Removes the directory the backend has to mount on, so putting the mount back is bound to fail.
  // The path was copied above because it is needed after this.
  mounted.reset();  // the mount point itself is gone meanwhile
  ASSERT_FALSE(QFileInfo::exists(dir));

  // The close reports the failed return of the mount. The details are kept by the platform and not
  // by the handle, so they can be read after the handle is closed.
  EXPECT_FALSE(platform.CloseHandle(v));
  EXPECT_NE(platform.GetLastError(), ERROR_SUCCESS);
  const auto unrestored = platform.UnrestoredMounts();
  ASSERT_EQ(unrestored.size(), 1u);
  EXPECT_EQ(unrestored[0].volume, loop.name());
  EXPECT_EQ(unrestored[0].mountPoint, dir);
  EXPECT_FALSE(unrestored[0].reason.isEmpty());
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
    // On a block device O_EXCL without O_CREAT takes the kernel's exclusive hold, and another one
    // fails until this descriptor is closed.
    ASSERT_GE(holder, 0);
    EXPECT_FALSE(Ioctl(platform, v, FSCTL_LOCK_VOLUME, none));
    close(holder);
  }
  // The same handle gets the lock once the holder is gone, so a refusal does not spoil the handle
  // for a second try.
  EXPECT_TRUE(Ioctl(platform, v, FSCTL_LOCK_VOLUME, none));
  platform.CloseHandle(v);
}

// --- Writing, reading and flushing -----------------------------------------------------

TEST_F(LoopDeviceTest, ReadsAndFlushesGoToTheDisk) {
  LoopDevice loop(8 * kMiB);
  ASSERT_TRUE(loop.ok());
  loop.Fill(0xA5);
  DrivesSetting setting({loop.path()});
  LinuxPlatform platform;
  const Handle h = platform.CreateFile(DrivePath(0), kGenericReadWrite, kShareNone);
  ASSERT_NE(h, kInvalidHandle);
  // Writing needs the claim first. Without it the next line would get ERROR_ACCESS_DENIED.
  ASSERT_TRUE(Claim(platform, h));
  ASSERT_EQ(WriteZeros(platform, h, 0, kMiB), 0u);
  EXPECT_TRUE(platform.FlushFileBuffers(h)) << platform.GetLastError();

  std::unique_ptr<uint8_t, decltype(&std::free)> buffer(static_cast<uint8_t*>(std::aligned_alloc(4096, 2 * kMiB)),
                                                        &std::free);
  int64_t at = 0;
  // The read begins 64 KiB before the end of the zeroed first MiB and takes 128 KiB, so it crosses
  // the border: its first 65536 bytes must be 0 and the rest 0xA5.
  ASSERT_TRUE(platform.SetFilePointerEx(h, kMiB - 65536, &at));
  uint32_t read = 0;
  ASSERT_TRUE(platform.ReadFile(h, buffer.get(), 131072, &read)) << platform.GetLastError();
  EXPECT_EQ(read, 131072u);
  const std::vector<uint8_t> got(buffer.get(), buffer.get() + 131072);
  EXPECT_TRUE(AllBytes({got.begin(), got.begin() + 65536}, 0));
  EXPECT_TRUE(AllBytes({got.begin() + 65536, got.end()}, 0xA5));
  // The position moved on; a read past the end, a torn sector and an unaligned buffer are refused.
  ASSERT_TRUE(platform.SetFilePointerEx(h, 0, &at));
  ASSERT_TRUE(platform.ReadFile(h, buffer.get(), 512, &read));
  ASSERT_TRUE(platform.ReadFile(h, buffer.get(), 512, &read));
  EXPECT_TRUE(AllBytes(loop.Read(0, 1024), 0));
  // Just one sector is left behind this position. The request for two is refused as a whole, with
  // a count of 0, and does not return the 512 bytes that exist.
  ASSERT_TRUE(platform.SetFilePointerEx(h, 8 * kMiB - 512, &at));
  EXPECT_FALSE(platform.ReadFile(h, buffer.get(), 1024, &read));
  EXPECT_EQ(read, 0u);
  ASSERT_TRUE(platform.SetFilePointerEx(h, 0, &at));
  // 100 bytes are no whole sector, so the length is invalid whatever the position.
  EXPECT_FALSE(platform.ReadFile(h, buffer.get(), 100, &read));
  EXPECT_EQ(platform.GetLastError(), ERROR_INVALID_PARAMETER);
  // The buffer starts on a 4096 boundary, so 512 bytes further it is still aligned to a sector and
  // must be refused nevertheless.
  EXPECT_FALSE(platform.ReadFile(h, buffer.get() + 512, 512, &read));
  EXPECT_EQ(platform.GetLastError(), ERROR_INVALID_PARAMETER);
  platform.CloseHandle(h);

  // A handle opened for reading only cannot flush a write cache.
  const Handle reader = platform.CreateFile(DrivePath(0), kGenericRead, kShareReadWrite);
  ASSERT_NE(reader, kInvalidHandle);
  // Flushing is treated like writing: it needs a handle that was opened for writing.
  EXPECT_FALSE(platform.FlushFileBuffers(reader));
  EXPECT_EQ(platform.GetLastError(), ERROR_ACCESS_DENIED);
  platform.CloseHandle(reader);
}

// --- Writing ---------------------------------------------------------------------------

TEST_F(LoopDeviceTest, NoClaimWhileAnyPartOfTheDiskIsInUseAndNoWriteWithoutTheClaim) {
  LoopDevice loop(64 * kMiB, LoopOptions{0, true});
  ASSERT_TRUE(loop.ok());
  // Before the partitioning, since it would overwrite the table. The pattern differs from zeros,
  // so that any forbidden write changes the checksum.
  loop.Fill(0xA5);
  Partition(loop);
  ASSERT_TRUE(MakeExt4(loop.path() + "p1"));
  TempMount mounted(loop.path() + "p1", "ext4", MS_RDONLY, "noload");
  ASSERT_TRUE(mounted.ok());
  const QByteArray before = loop.Checksum();
  DrivesSetting setting({loop.path()});
  LinuxPlatform platform;
  const Handle h = platform.CreateFile(DrivePath(0), kGenericReadWrite, kShareNone);
  ASSERT_NE(h, kInvalidHandle);  // its details stay readable; its volume is for the run to take

  // Partition 1 is mounted and the claim covers the disk as a whole, so one volume in use is
  // enough to refuse it.
  EXPECT_FALSE(Claim(platform, h));
  EXPECT_EQ(platform.GetLastError(), ERROR_ACCESS_DENIED);
  // Not even the bytes outside every partition are written.
  EXPECT_EQ(WriteZeros(platform, h, 0, kMiB), ERROR_ACCESS_DENIED);
  // The first write is aimed at 0 to 1 MiB, before the first partition; this one at 2 to 3 MiB,
  // inside the mounted partition, which runs from 1 to 17 MiB.
  EXPECT_EQ(WriteZeros(platform, h, 2 * kMiB, kMiB), ERROR_ACCESS_DENIED);
  platform.CloseHandle(h);
  EXPECT_EQ(loop.Checksum(), before);
  EXPECT_TRUE(IsMountPoint(mounted.dir()));
}

// Two threads of a batch meet one code from two errnos (a handle without
// write access, a disk not claimed): each reads the text of its own failure.
TEST_F(LoopDeviceTest, EachThreadReadsTheTextOfItsOwnFailure) {
  LoopDevice loop(8 * kMiB);
  ASSERT_TRUE(loop.ok());
  DrivesSetting setting({loop.path()});
  LinuxPlatform platform;
  // The latches fix the order: the reader fails, the writer fails, and just then the reader asks
  // for its text. If the platform kept one failure for all threads, the reader would get the
  // writer's text.
  std::latch readerFailed{1}, writerFailed{1};
  uint32_t readerCode = 0, writerCode = 0;
  QString readerText, writerText;
  std::thread reader([&] {
    const Handle h = platform.CreateFile(DrivePath(0), kGenericRead, kShareReadWrite);
    // The handle was opened for reading, so the write is refused for its access (EACCES). The
    // writer's handle may write, but the disk is not claimed (EBUSY).
    readerCode = WriteZeros(platform, h, 0, 4096);
    readerFailed.count_down();
    writerFailed.wait();
    readerText = platform.FormatMessage(readerCode);
    platform.CloseHandle(h);
  });
  std::thread writer([&] {
    readerFailed.wait();
    const Handle h = platform.CreateFile(DrivePath(0), kGenericReadWrite, kShareReadWrite);
    writerCode = WriteZeros(platform, h, 0, 4096);
    writerFailed.count_down();
    writerText = platform.FormatMessage(writerCode);
    platform.CloseHandle(h);
  });
  reader.join();
  writer.join();
  EXPECT_EQ(readerCode, ERROR_ACCESS_DENIED);
  EXPECT_EQ(writerCode, ERROR_ACCESS_DENIED);
  // Both codes are ERROR_ACCESS_DENIED, so the code alone cannot lead to the right text; it has to
  // come from what the asking thread itself met.
  EXPECT_EQ(readerText, QString::fromLocal8Bit(strerror(EACCES)));
  EXPECT_EQ(writerText, QString::fromLocal8Bit(strerror(EBUSY)));
}

TEST_F(LoopDeviceTest, TheClaimLastsUntilThePropertiesUpdateOrTheUnlock) {
  LoopDevice loop(32 * kMiB);
  ASSERT_TRUE(loop.ok());
  ASSERT_TRUE(MakeExt4(loop.path()));
  DrivesSetting setting({loop.path()});
  LinuxPlatform platform;
  const Handle h = platform.CreateFile(DrivePath(0), kGenericReadWrite, kShareNone);
  ASSERT_NE(h, kInvalidHandle);
  {
    // The block ends this mount before the claim, which would otherwise be refused because of it.
    TempMount before(loop.path(), "ext4", MS_RDONLY, "noload");
    EXPECT_TRUE(before.ok()) << "an open handle alone keeps nobody out";
  }
  ASSERT_TRUE(Claim(platform, h));
  EXPECT_TRUE(Claim(platform, h)) << "claiming again through the same handle changes nothing";
  {
    // Another program (or another run of this one) gets neither the disk nor its lock.
    LinuxPlatform second;
    const Handle other = second.CreateFile(DrivePath(0), kGenericReadWrite, kShareNone);
    EXPECT_EQ(other, kInvalidHandle);
    EXPECT_EQ(second.GetLastError(), ERROR_SHARING_VIOLATION);
    const Handle shared = second.CreateFile(DrivePath(0), kGenericReadWrite, kShareReadWrite);
    ASSERT_NE(shared, kInvalidHandle);
    // Shared opening still works during a run, but it does not lead to a second claim.
    EXPECT_FALSE(Claim(second, shared));
    second.CloseHandle(shared);
    const int locked = open(loop.path().toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    // A flock belongs to the open file and not to the process, so a fresh descriptor conflicts
    // with it even here. A shared lock is refused just when the other side holds an exclusive one,
    // and LOCK_NB returns at once where the call would wait.
    EXPECT_NE(flock(locked, LOCK_SH | LOCK_NB), 0) << "udev and partitioning tools wait for the lock";
    close(locked);
  }
  ASSERT_EQ(WriteZeros(platform, h, 0, kMiB), 0u);
  // Starts as true, so the check below depends on RunShell reporting the failure.
  bool formatted = true;
  RunShell("mkfs.ext4 -q -F " + loop.path() + " 2>/dev/null", &formatted);
  EXPECT_FALSE(formatted) << "nothing else can format the disk during the run";
  {
    TempMount during(loop.path(), "ext4", MS_RDONLY);
    EXPECT_FALSE(during.ok()) << "nothing can mount the disk during the run";
  }
  std::vector<uint8_t> none(0);
  // Ends the claim but leaves the handle open. The result is not looked at; the file system made
  // and mounted next shows that the disk is free.
  Ioctl(platform, h, IOCTL_DISK_UPDATE_PROPERTIES, none);
  // A new file system is needed, since the write of the first MiB has destroyed the earlier one.
  ASSERT_TRUE(MakeExt4(loop.path()));
  {
    TempMount after(loop.path(), "ext4", MS_RDONLY, "noload");
    EXPECT_TRUE(after.ok());
  }
  // The handle can claim again after a release. This works because `after` was unmounted at the
  // end of its block.
  ASSERT_TRUE(Claim(platform, h));
  EXPECT_TRUE(Ioctl(platform, h, FSCTL_UNLOCK_VOLUME, none));
  // The handle is still open for writing, so this refusal comes from the missing claim alone.
  EXPECT_EQ(WriteZeros(platform, h, 0, kMiB), ERROR_ACCESS_DENIED) << "no write after the unlock";
  TempMount unlocked(loop.path(), "ext4", MS_RDONLY, "noload");
  EXPECT_TRUE(unlocked.ok());
  platform.CloseHandle(h);
}

TEST_F(LoopDeviceTest, ThePartitionTableIsReadAgainOnlyAfterTheDiskWasWritten) {
  LoopDevice loop(32 * kMiB, LoopOptions{0, true});
  ASSERT_TRUE(loop.ok());
  ASSERT_TRUE(loop.AddPartitions({{kMiB, 8 * kMiB}}));
  // The kernel shows a partition it knows as a directory below the disk, so this path follows the
  // kernel's view of the table and not the bytes on the disk.
  const QString partition = "/sys/block/" + loop.name() + "/" + loop.name() + "p1";
  DrivesSetting setting({loop.path()});
  LinuxPlatform platform;
  const Handle h = platform.CreateFile(DrivePath(0), kGenericReadWrite, kShareNone);
  ASSERT_NE(h, kInvalidHandle);
  std::vector<uint8_t> none(0);

  // The request succeeds without a claim and without a write, and must then leave the partition in
  // place.
  EXPECT_TRUE(Ioctl(platform, h, IOCTL_DISK_UPDATE_PROPERTIES, none));
  EXPECT_TRUE(QFileInfo::exists(partition)) << "nothing written: the kernel's table stays";

  ASSERT_TRUE(Claim(platform, h));
  // The table lies in the first MiB, before the partition that starts at 1 MiB, so this write
  // erases it. The kernel keeps its old view until the table is read again.
  ASSERT_EQ(WriteZeros(platform, h, 0, kMiB), 0u);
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
  ASSERT_TRUE(Claim(platform, h));
  ASSERT_EQ(WriteZeros(platform, h, 0, kMiB), 0u);

  // The handle stays open and claimed while the disk behind it disappears, as when a drive is
  // unplugged during a run.
  loop.Detach();
  // The code must name a missing device and not a plain I/O error, because the format run uses it
  // to end as aborted.
  EXPECT_EQ(WriteZeros(platform, h, 0, 65536), ERROR_DEV_NOT_EXIST);
  EXPECT_FALSE(platform.FormatMessage(ERROR_DEV_NOT_EXIST).isEmpty());
  platform.CloseHandle(h);
}

TEST_F(LoopDeviceTest, AWriteProtectedDiskOpensButIsNotClaimedAndRefusesWrites) {
  // The third option makes the loop device read-only; the other two keep their plain values.
  LoopDevice loop(8 * kMiB, LoopOptions{0, false, true});
  ASSERT_TRUE(loop.ok());
  loop.Fill(0xA5);
  DrivesSetting setting({loop.path()});
  LinuxPlatform platform;
  // Opening for reading and writing succeeds, and with ERROR_SUCCESS, although nothing can be
  // written: the details of such a disk stay available.
  const Handle h = platform.CreateFile(DrivePath(0), kGenericReadWrite, kShareNone);
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_EQ(platform.GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(Claim(platform, h)) << "a run cannot take a write-protected disk";
  // A reason of its own: a disk in use gives ERROR_ACCESS_DENIED for the same request.
  EXPECT_EQ(platform.GetLastError(), ERROR_WRITE_PROTECT);
  EXPECT_NE(WriteZeros(platform, h, 0, kMiB), 0u) << "an unclaimed disk takes no write";
  platform.CloseHandle(h);
  EXPECT_TRUE(AllBytes(loop.Read(0, kMiB), 0xA5));
}

}  // namespace
}  // namespace bramlex::platform::linuxbackend
