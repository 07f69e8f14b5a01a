// What every backend answers alike: the same expectations run against the
// simulated machine and against the Linux backend on a loop device, so that
// the logic tested on the one behaves the same on the other. The Linux half
// needs root and loop devices.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "platform/ata_command48.h"
#include "platform/erase_structs.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/testing/loop_device.h"
#include "platform/nvme_erase_protocol.h"
#include "platform/scsi_commands.h"
#include "platform/scsi_structs.h"
#include "platform/sim/sim_machine.h"
#include "platform/testing/platform_printers.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

namespace bramlex::platform {
namespace {

namespace loop = linuxbackend::testing;

constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kDiskBytes = 64 * kMiB;  // 512-byte sectors, every byte 0xA5 at the start
constexpr uint8_t kFill = 0xA5;
const QString kDrive0 = QStringLiteral("\\\\.\\PhysicalDrive0");

// Drive 0 of a machine, in one backend or the other.
class Machine {
 public:
  virtual ~Machine() = default;
  virtual Platform& platform() = 0;
  // Someone else (another program) holds the whole disk.
  virtual bool HoldElsewhere() = 0;
  // Two partitions on the disk, the second carrying a mounted file system,
  // which is then the machine's only volume; its name, empty on failure.
  virtual QString MountSecondPartition() = 0;
  // The bytes of the disk as stored.
  virtual std::vector<uint8_t> Stored(int64_t offset, int64_t length) = 0;
  // A program ("sleep") keeps the file held.txt of the mounted volume open;
  // its process id, 0 on failure.
  virtual uint32_t KeepVolumeBusy() = 0;
  // The kernel's read-only flag set on the disk.
  virtual bool WriteProtect() = 0;
  // Swap on the first partition of MountSecondPartition, which no volume
  // stands for; the partition's name, empty on failure.
  virtual QString SwapOnFirstPartition() = 0;
};

class SimulatedMachine final : public Machine {
 public:
  SimulatedMachine() { sim_.AddDrive(0, kDiskBytes).fillByte = kFill; }
  Platform& platform() override { return sim_; }
  bool HoldElsewhere() override {
    sim_.drives[0].exclusiveOpenError = ERROR_SHARING_VIOLATION;
    return true;
  }
  QString MountSecondPartition() override { return sim_.AddVolume(QStringLiteral("E:"), 0, 2).name; }
  std::vector<uint8_t> Stored(int64_t offset, int64_t length) override {
    return sim_.drives[0].content.Read(offset, length, kFill);
  }
  uint32_t KeepVolumeBusy() override {
    sim_.volumes.at(0).users = {{4242, QStringLiteral("sleep"), QStringLiteral("/mnt/e/held.txt")}};
    return 4242;
  }
  bool WriteProtect() override {
    sim_.drives[0].writeProtected = true;
    return true;
  }
  QString SwapOnFirstPartition() override {
    const QString name = QStringLiteral("Harddisk0Partition1");
    sim_.drives[0].holders = {{name, false, DriveHolder::Kind::Swap, {}}};
    return name;
  }

 private:
  sim::SimMachine sim_;
};

class LoopMachine final : public Machine {
 public:
  LoopMachine() : loop_(kDiskBytes, loop::LoopOptions{0, true}) {
    loop_.Fill(kFill);
    setting_ = std::make_unique<loop::DrivesSetting>(QStringList{loop_.path()});
    backend_ = std::make_unique<linuxbackend::LinuxPlatform>();
  }
  ~LoopMachine() override {
    backend_.reset();  // its handles go before the mounts and the disk
    holder_.reset();
    if (readOnly_) SetReadOnly(false);
  }
  bool ok() const { return loop_.ok() && backend_->Drives().size() == 1; }
  Platform& platform() override { return *backend_; }
  bool HoldElsewhere() override {
    holder_ = std::make_unique<loop::ExclusiveOpen>(loop_.path());
    return holder_->ok();
  }
  QString MountSecondPartition() override {
    if (!loop_.AddPartitions({{kMiB, 16 * kMiB}, {17 * kMiB, 47 * kMiB}})) return {};
    const QString partition = loop_.path() + "p2";
    if (!loop::MakeExt4(partition)) return {};
    mount_ = std::make_unique<loop::TempMount>(partition, QStringLiteral("ext4"));
    return mount_->ok() ? loop_.name() + "p2" : QString();
  }
  std::vector<uint8_t> Stored(int64_t offset, int64_t length) override { return loop_.Read(offset, length); }
  uint32_t KeepVolumeBusy() override {
    const QString held = mount_->dir() + QStringLiteral("/held.txt");
    QFile file(held);
    if (!file.open(QIODevice::WriteOnly)) return 0;
    file.close();
    busy_ = std::make_unique<loop::FileHeldByChild>(held);
    return busy_->ok() ? static_cast<uint32_t>(busy_->pid()) : 0;
  }
  bool WriteProtect() override { return readOnly_ = SetReadOnly(true); }
  QString SwapOnFirstPartition() override {
    swap_ = std::make_unique<loop::ActiveSwap>(loop_.path() + "p1");
    return swap_->ok() ? loop_.name() + "p1" : QString();
  }

 private:
  bool SetReadOnly(bool on) {
    const int fd = open(loop_.path().toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    int flag = on ? 1 : 0;
    const bool ok = fd >= 0 && ioctl(fd, BLKROSET, &flag) == 0;
    if (fd >= 0) close(fd);
    return ok;
  }

  loop::LoopDevice loop_;
  std::unique_ptr<loop::DrivesSetting> setting_;
  std::unique_ptr<loop::TempMount> mount_;
  std::unique_ptr<loop::ExclusiveOpen> holder_;
  std::unique_ptr<loop::FileHeldByChild> busy_;  // goes before the mount
  std::unique_ptr<loop::ActiveSwap> swap_;
  bool readOnly_ = false;
  std::unique_ptr<linuxbackend::LinuxPlatform> backend_;
};

struct Backend {
  const char* name;
  std::function<std::unique_ptr<Machine>()> make;
};
void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

// A buffer aligned as the format engine aligns its own.
struct Buffer {
  explicit Buffer(int64_t bytes, uint8_t value = 0)
      : size(static_cast<uint32_t>(bytes)),
        data(static_cast<uint8_t*>(std::aligned_alloc(4096, static_cast<std::size_t>((bytes + 4095) / 4096 * 4096))),
             &std::free) {
    std::memset(data.get(), value, size);
  }
  std::vector<uint8_t> bytes() const { return {data.get(), data.get() + size}; }
  uint32_t size;
  std::unique_ptr<uint8_t, decltype(&std::free)> data;
};

class PlatformContract : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (std::string(GetParam().name) == "linux") {
      const std::string reason = loop::LoopDevicesUnavailable();
      if (!reason.empty()) GTEST_SKIP() << reason;
    }
    machine_ = GetParam().make();
    if (auto* onLoop = dynamic_cast<LoopMachine*>(machine_.get())) {
      ASSERT_TRUE(onLoop->ok());
    }
  }
  Platform& p() { return machine_->platform(); }

  Handle OpenDrive(uint32_t access = kGenericReadWrite, uint32_t share = kShareNone) {
    const Handle h = p().CreateFile(kDrive0, access, share);
    EXPECT_NE(h, kInvalidHandle) << p().GetLastError();
    return h;
  }
  bool Control(Handle h, uint32_t code, std::vector<uint8_t>* out = nullptr, const void* in = nullptr,
               uint32_t inSize = 0, uint32_t* returned = nullptr) {
    uint32_t count = 0;
    const bool ok = p().DeviceIoControl(h, code, in, inSize, out ? out->data() : nullptr,
                                        out ? static_cast<uint32_t>(out->size()) : 0, &count);
    if (returned != nullptr) *returned = count;
    return ok;
  }
  bool Claim(Handle h) { return Control(h, FSCTL_LOCK_VOLUME); }
  // Writes `buffer` at `offset`: 0 when it was written whole, else the last error.
  uint32_t WriteAt(Handle h, int64_t offset, const Buffer& buffer) {
    int64_t at = -1;
    if (!p().SetFilePointerEx(h, offset, &at)) return p().GetLastError();
    EXPECT_EQ(at, offset);
    uint32_t written = 1;
    if (!p().WriteFile(h, buffer.data.get(), buffer.size, &written)) {
      EXPECT_EQ(written, 0u) << "a failed write reports nothing written";
      return p().GetLastError();
    }
    EXPECT_EQ(written, buffer.size);
    return ERROR_SUCCESS;
  }
  uint32_t ReadAt(Handle h, int64_t offset, Buffer& buffer) {
    int64_t at = -1;
    if (!p().SetFilePointerEx(h, offset, &at)) return p().GetLastError();
    uint32_t read = 1;
    if (!p().ReadFile(h, buffer.data.get(), buffer.size, &read)) {
      EXPECT_EQ(read, 0u);
      return p().GetLastError();
    }
    EXPECT_EQ(read, buffer.size);
    return ERROR_SUCCESS;
  }

  std::unique_ptr<Machine> machine_;
};

TEST_P(PlatformContract, OpensItsDrivesByNumberAndNothingElse) {
  const Handle h = OpenDrive();
  EXPECT_EQ(p().GetLastError(), ERROR_SUCCESS);
  for (const QString& path : {QStringLiteral("\\\\.\\PhysicalDrive1"), QStringLiteral("\\\\.\\PhysicalDriveX"),
                              QStringLiteral("\\\\.\\nosuchvolume"), QStringLiteral("/dev/null")}) {
    EXPECT_EQ(p().CreateFile(path, kGenericRead, kShareReadWrite), kInvalidHandle) << path.toStdString();
    EXPECT_EQ(p().GetLastError(), ERROR_FILE_NOT_FOUND) << path.toStdString();
  }
  EXPECT_TRUE(p().CloseHandle(h));
  EXPECT_FALSE(p().CloseHandle(h));
  EXPECT_EQ(p().GetLastError(), ERROR_INVALID_HANDLE);
  std::vector<uint8_t> out(64);
  EXPECT_FALSE(Control(h, IOCTL_DISK_GET_LENGTH_INFO, &out));
  EXPECT_EQ(p().GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_P(PlatformContract, GeometryLengthAndStoragePropertiesDescribeTheDisk) {
  const Handle h = OpenDrive(kGenericRead, kShareReadWrite);
  std::vector<uint8_t> out(1024);
  uint32_t returned = 0;
  ASSERT_TRUE(Control(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, &out, nullptr, 0, &returned));
  EXPECT_EQ(returned, sizeof(DISK_GEOMETRY));
  const auto geometry = ReadLayout<DISK_GEOMETRY>(out);
  EXPECT_EQ(geometry.BytesPerSector, 512u);
  EXPECT_EQ(geometry.TracksPerCylinder, 255u);
  EXPECT_EQ(geometry.SectorsPerTrack, 63u);
  EXPECT_EQ(geometry.MediaType, 12u);  // a fixed disk
  EXPECT_EQ(geometry.Cylinders, kDiskBytes / (255 * 63 * 512));
  ASSERT_TRUE(Control(h, IOCTL_DISK_GET_LENGTH_INFO, &out, nullptr, 0, &returned));
  EXPECT_EQ(returned, sizeof(GET_LENGTH_INFORMATION));
  EXPECT_EQ(ReadLayout<GET_LENGTH_INFORMATION>(out).Length, kDiskBytes);

  STORAGE_PROPERTY_QUERY query{StorageDeviceProperty, PropertyStandardQuery, {0}};
  ASSERT_TRUE(Control(h, IOCTL_STORAGE_QUERY_PROPERTY, &out, &query, sizeof query, &returned));
  const auto device = ReadLayout<STORAGE_DEVICE_DESCRIPTOR>(out);
  EXPECT_EQ(device.Size, returned);
  EXPECT_GE(returned, sizeof(STORAGE_DEVICE_DESCRIPTOR));
  EXPECT_EQ(device.RemovableMedia, 0);
  query.PropertyId = StorageAdapterProperty;
  ASSERT_TRUE(Control(h, IOCTL_STORAGE_QUERY_PROPERTY, &out, &query, sizeof query, &returned));
  const auto adapter = ReadLayout<STORAGE_ADAPTER_DESCRIPTOR>(out);
  EXPECT_EQ(adapter.BusType, device.BusType);
  EXPECT_GT(adapter.MaximumTransferLength, 0u);
  EXPECT_EQ(adapter.MaximumTransferLength % 512, 0u);

  // Questions the disk has no answer to: a property it does not know, the temperature without a sensor.
  for (const uint32_t property : {99u, StorageDeviceTemperatureProperty}) {
    query.PropertyId = property;
    EXPECT_FALSE(Control(h, IOCTL_STORAGE_QUERY_PROPERTY, &out, &query, sizeof query)) << property;
    EXPECT_EQ(p().GetLastError(), ERROR_INVALID_FUNCTION) << property;
  }
  query = {StorageDeviceProperty, 1 /* PropertyExistsQuery */, {0}};
  EXPECT_FALSE(Control(h, IOCTL_STORAGE_QUERY_PROPERTY, &out, &query, sizeof query));
  EXPECT_EQ(p().GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_FALSE(Control(h, SMART_GET_VERSION, &out));  // no ATA behind this disk
  EXPECT_EQ(p().GetLastError(), ERROR_INVALID_FUNCTION);
  p().CloseHandle(h);
}

TEST_P(PlatformContract, UnderTheClaimWritesLandAtTheirOffsetAndReadBack) {
  const Handle h = OpenDrive();
  ASSERT_TRUE(Claim(h)) << p().GetLastError();
  EXPECT_TRUE(Claim(h)) << "claiming again through the same handle changes nothing";
  ASSERT_EQ(WriteAt(h, kMiB, Buffer(65536, 0x5A)), ERROR_SUCCESS);
  // The position moves on with each write: the next one follows.
  uint32_t written = 0;
  const Buffer next(512, 0x3C);
  ASSERT_TRUE(p().WriteFile(h, next.data.get(), next.size, &written));
  EXPECT_TRUE(p().FlushFileBuffers(h)) << p().GetLastError();

  const std::vector<uint8_t> stored = machine_->Stored(kMiB - 512, 65536 + 1024);
  EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 512), std::vector<uint8_t>(512, kFill));
  EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 512, stored.begin() + 512 + 65536),
            std::vector<uint8_t>(65536, 0x5A));
  EXPECT_EQ(std::vector<uint8_t>(stored.end() - 512, stored.end()), std::vector<uint8_t>(512, 0x3C));

  Buffer back(65536 + 1024);
  ASSERT_EQ(ReadAt(h, kMiB - 512, back), ERROR_SUCCESS);
  EXPECT_EQ(back.bytes(), stored);
  // Reads move the position on too.
  Buffer sector(512);
  ASSERT_EQ(ReadAt(h, kMiB + 65536 - 512, sector), ERROR_SUCCESS);
  uint32_t read = 0;
  ASSERT_TRUE(p().ReadFile(h, sector.data.get(), 512, &read));
  EXPECT_EQ(sector.bytes(), std::vector<uint8_t>(512, 0x3C));
  p().CloseHandle(h);
}

TEST_P(PlatformContract, WritesAndReadsOutsideWholeSectorsOfTheDiskAreRefusedAndWriteNothing) {
  const Handle h = OpenDrive();
  ASSERT_TRUE(Claim(h));
  struct Case {
    const char* what;
    int64_t offset;
    int64_t bytes;
  } cases[] = {
      {"torn sector", 100, 512},
      {"part of a sector", 0, 100},
      {"across the end", kDiskBytes - 512, 1024},
      {"at the end", kDiskBytes, 512},
      {"past the end", kDiskBytes + kMiB, 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WriteAt(h, c.offset, Buffer(c.bytes)), ERROR_INVALID_PARAMETER);
    Buffer back(c.bytes);
    EXPECT_EQ(ReadAt(h, c.offset, back), ERROR_INVALID_PARAMETER);
  }
  int64_t at = 0;
  EXPECT_FALSE(p().SetFilePointerEx(h, -512, &at));
  EXPECT_EQ(p().GetLastError(), ERROR_INVALID_PARAMETER);
  p().CloseHandle(h);
  EXPECT_EQ(machine_->Stored(0, kMiB), std::vector<uint8_t>(kMiB, kFill));
  EXPECT_EQ(machine_->Stored(kDiskBytes - kMiB, kMiB), std::vector<uint8_t>(kMiB, kFill));
}

TEST_P(PlatformContract, AHandleOpenedForReadingNeitherWritesNorFlushes) {
  const Handle h = OpenDrive(kGenericRead, kShareReadWrite);
  EXPECT_EQ(WriteAt(h, 0, Buffer(512)), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(p().FlushFileBuffers(h));
  EXPECT_EQ(p().GetLastError(), ERROR_ACCESS_DENIED);
  Buffer back(512);
  EXPECT_EQ(ReadAt(h, 0, back), ERROR_SUCCESS);
  EXPECT_EQ(back.bytes(), std::vector<uint8_t>(512, kFill));
  p().CloseHandle(h);
  EXPECT_EQ(machine_->Stored(0, 512), std::vector<uint8_t>(512, kFill));
}

// A run writes only what it has claimed: a handle opened for reading cannot
// claim, and a handle for writing writes nothing before its claim or after
// giving it up.
TEST_P(PlatformContract, OnlyAHandleForWritingClaimsAndItWritesOnlyUnderItsClaim) {
  const Handle reader = OpenDrive(kGenericRead, kShareReadWrite);
  EXPECT_FALSE(Claim(reader));
  EXPECT_EQ(p().GetLastError(), ERROR_ACCESS_DENIED);
  const Handle writer = OpenDrive();
  EXPECT_EQ(WriteAt(writer, 0, Buffer(4096, 0x11)), ERROR_ACCESS_DENIED);
  EXPECT_EQ(machine_->Stored(0, 4096), std::vector<uint8_t>(4096, kFill));

  ASSERT_TRUE(Claim(writer)) << p().GetLastError();
  EXPECT_EQ(WriteAt(writer, 0, Buffer(4096, 0x11)), ERROR_SUCCESS);
  EXPECT_TRUE(Control(writer, FSCTL_UNLOCK_VOLUME));
  EXPECT_EQ(WriteAt(writer, 4096, Buffer(4096, 0x22)), ERROR_ACCESS_DENIED);
  EXPECT_EQ(machine_->Stored(0, 4096), std::vector<uint8_t>(4096, 0x11));
  EXPECT_EQ(machine_->Stored(4096, 4096), std::vector<uint8_t>(4096, kFill));
  p().CloseHandle(writer);
  p().CloseHandle(reader);
}

// The drive's own erase, and blocks written through the SCSI pass-through,
// on a disk that takes no such command (a loop device, a plain simulated
// drive): refused as an unknown request, claimed or not, and nothing changes.
TEST_P(PlatformContract, EraseRequestsToADiskWithoutEraseCommandsAreRefusedAsUnknown) {
  const auto reinitialize = LayoutBytes(ReinitializeMediaRequest(StorageSanitizeMethodBlockErase, 60));
  ATA_PASS_THROUGH_EX ata{};
  ata.Length = sizeof ata;
  ata.AtaFlags = ATA_FLAGS_48BIT_COMMAND;
  const TaskFiles files = ToTaskFiles({kSanitizeBlockEraseExt, 0, kBlockEraseSignature, 0x40, kAtaCommandSanitize});
  ata.PreviousTaskFile = files.previous;
  ata.CurrentTaskFile = files.current;
  const auto sanitize = LayoutBytes(ata);
  SCSI_PASS_THROUGH_DIRECT_WITH_SENSE scsi{};
  const ScsiCdb crypto = SanitizeCdb(kSanitizeCryptoErase, 0);
  scsi.Sptd.Length = sizeof scsi.Sptd;
  scsi.Sptd.CdbLength = crypto.length;
  std::copy(crypto.bytes.begin(), crypto.bytes.begin() + crypto.length, scsi.Sptd.Cdb);
  scsi.Sptd.DataIn = SCSI_IOCTL_DATA_UNSPECIFIED;
  scsi.Sptd.SenseInfoLength = kScsiSenseBufferSize;
  scsi.Sptd.SenseInfoOffset = offsetof(SCSI_PASS_THROUGH_DIRECT_WITH_SENSE, SenseBuffer);
  const auto scsiSanitize = LayoutBytes(scsi);
  // A disk's blocks through the pass-through: only a SCSI disk of 520 or 528 bytes takes them.
  std::vector<uint8_t> blocks(8 * 520, 0);
  const ScsiCdb write16 = Write16Cdb(0, 8);
  scsi.Sptd.CdbLength = write16.length;
  std::copy(write16.bytes.begin(), write16.bytes.begin() + write16.length, scsi.Sptd.Cdb);
  scsi.Sptd.DataIn = SCSI_IOCTL_DATA_OUT;
  scsi.Sptd.DataTransferLength = static_cast<uint32_t>(blocks.size());
  scsi.Sptd.DataBuffer = blocks.data();
  const auto scsiWrite = LayoutBytes(scsi);
  struct Case {
    const char* what;
    uint32_t code;
    std::vector<uint8_t> input;
  } cases[] = {
      {"NVMe sanitize", IOCTL_STORAGE_REINITIALIZE_MEDIA, {reinitialize.begin(), reinitialize.end()}},
      {"Format NVM", IOCTL_STORAGE_PROTOCOL_COMMAND, ProtocolCommandBytes(FormatCommand(1, 0, kFormatSesUserData), 60)},
      {"ATA SANITIZE", IOCTL_ATA_PASS_THROUGH, {sanitize.begin(), sanitize.end()}},
      {"SCSI SANITIZE", IOCTL_SCSI_PASS_THROUGH_DIRECT, {scsiSanitize.begin(), scsiSanitize.end()}},
      {"SCSI WRITE (16)", IOCTL_SCSI_PASS_THROUGH_DIRECT, {scsiWrite.begin(), scsiWrite.end()}},
  };
  const Handle h = OpenDrive();
  for (const bool claimed : {false, true}) {
    if (claimed) {
      ASSERT_TRUE(Claim(h)) << p().GetLastError();
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (claimed ? ", claimed" : ""));
      std::vector<uint8_t> out(c.input.size() + 512);
      EXPECT_FALSE(Control(h, c.code, &out, c.input.data(), static_cast<uint32_t>(c.input.size())));
      EXPECT_EQ(p().GetLastError(), ERROR_INVALID_FUNCTION);
    }
  }
  p().CloseHandle(h);
  EXPECT_EQ(machine_->Stored(0, kMiB), std::vector<uint8_t>(kMiB, kFill));
}

// The claim belongs to one handle: nobody else claims or writes the disk
// until the properties update, the unlock or the close gives it up.
TEST_P(PlatformContract, TheClaimKeepsEveryOtherHandleFromTheDiskUntilItIsGivenUp) {
  enum Release { kUpdateProperties, kUnlock, kClose };
  for (const Release release : {kUpdateProperties, kUnlock, kClose}) {
    SCOPED_TRACE(release);
    const int64_t offset = release * 512;
    const Handle first = OpenDrive(), second = OpenDrive();
    ASSERT_TRUE(Claim(first));
    EXPECT_FALSE(Claim(second));
    EXPECT_EQ(p().GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(WriteAt(second, offset, Buffer(512)), ERROR_ACCESS_DENIED);
    EXPECT_EQ(machine_->Stored(offset, 512), std::vector<uint8_t>(512, kFill));

    if (release == kUpdateProperties) Control(first, IOCTL_DISK_UPDATE_PROPERTIES);  // its answer does not matter
    if (release == kUnlock) {
      EXPECT_TRUE(Control(first, FSCTL_UNLOCK_VOLUME));
    }
    if (release == kClose) {
      EXPECT_TRUE(p().CloseHandle(first));
    }
    EXPECT_TRUE(Claim(second)) << p().GetLastError();
    EXPECT_EQ(WriteAt(second, offset, Buffer(512)), ERROR_SUCCESS);
    p().CloseHandle(second);
    if (release != kClose) p().CloseHandle(first);
  }
}

TEST_P(PlatformContract, ADiskHeldElsewhereDoesNotOpenWithoutSharingButOpensShared) {
  ASSERT_TRUE(machine_->HoldElsewhere());
  EXPECT_EQ(p().CreateFile(kDrive0, kGenericReadWrite, kShareNone), kInvalidHandle);
  EXPECT_EQ(p().GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(p().FormatMessage(ERROR_SHARING_VIOLATION).isEmpty());
  const Handle shared = OpenDrive(kGenericRead, kShareReadWrite);
  EXPECT_TRUE(p().CloseHandle(shared));
}

QStringList DriveStrings(Platform& platform) {
  std::vector<char16_t> buffer(1024);
  const uint32_t length = platform.GetLogicalDriveStrings(1024, buffer.data());
  return QString::fromUtf16(buffer.data(), length).split(QChar(0), Qt::SkipEmptyParts);
}

TEST_P(PlatformContract, AMountedPartitionIsAVolumeOfItsDriveAndPartitionThatTheRunCanTakeAway) {
  EXPECT_TRUE(DriveStrings(p()).isEmpty());
  const QString volume = machine_->MountSecondPartition();
  ASSERT_FALSE(volume.isEmpty());
  EXPECT_EQ(DriveStrings(p()), QStringList{volume + "\\"});
  // Too small a buffer: the length it needs, and nothing written.
  std::vector<char16_t> small(3, u'x');
  EXPECT_EQ(p().GetLogicalDriveStrings(3, small.data()), static_cast<uint32_t>((volume + "\\").size()) + 2);
  EXPECT_EQ(small, std::vector<char16_t>(3, u'x'));

  const Handle v = p().CreateFile("\\\\.\\" + volume, kAccessNone, kShareReadWrite);
  ASSERT_NE(v, kInvalidHandle) << p().GetLastError();
  std::vector<uint8_t> out(64);
  ASSERT_TRUE(Control(v, IOCTL_STORAGE_GET_DEVICE_NUMBER, &out));
  const auto number = ReadLayout<STORAGE_DEVICE_NUMBER>(out);
  EXPECT_EQ(number.DeviceType, FILE_DEVICE_DISK);
  EXPECT_EQ(number.DeviceNumber, 0u);
  EXPECT_EQ(number.PartitionNumber, 2u);

  // While the volume is in use the disk is neither claimed nor written.
  const Handle early = OpenDrive();
  EXPECT_FALSE(Claim(early));
  EXPECT_EQ(p().GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(WriteAt(early, 0, Buffer(4096)), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(p().CloseHandle(early));
  EXPECT_EQ(machine_->Stored(0, 4096), std::vector<uint8_t>(4096, kFill));

  // The format preparation's order: the volume out of use, then the disk claimed and written.
  EXPECT_TRUE(Control(v, FSCTL_LOCK_VOLUME)) << p().GetLastError();
  EXPECT_TRUE(Control(v, FSCTL_DISMOUNT_VOLUME)) << p().GetLastError();
  const Handle drive = OpenDrive();
  ASSERT_TRUE(Claim(drive)) << p().GetLastError();
  EXPECT_EQ(WriteAt(drive, 0, Buffer(65536)), ERROR_SUCCESS);
  Control(drive, IOCTL_DISK_UPDATE_PROPERTIES);
  p().CloseHandle(drive);
  p().CloseHandle(v);
  // The disk was written meanwhile: the volume stays away and the disk can be claimed again.
  const Handle after = OpenDrive();
  EXPECT_TRUE(Claim(after)) << p().GetLastError();
  p().CloseHandle(after);
}

// Taking a volume away and closing its handle before anything was written
// leaves the machine as it was; the codes that belong to the other kind of
// handle are refused on each.
TEST_P(PlatformContract, AVolumeTakenAwayComesBackWhenItsHandleClosesBeforeAnyWrite) {
  const QString volume = machine_->MountSecondPartition();
  ASSERT_FALSE(volume.isEmpty());
  const Handle v = p().CreateFile("\\\\.\\" + volume, kAccessNone, kShareReadWrite);
  ASSERT_NE(v, kInvalidHandle) << p().GetLastError();
  std::vector<uint8_t> out(64);
  EXPECT_FALSE(Control(v, IOCTL_DISK_GET_LENGTH_INFO, &out));
  EXPECT_EQ(p().GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_FALSE(Control(v, FSCTL_UNLOCK_VOLUME));
  EXPECT_EQ(p().GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_TRUE(Control(v, FSCTL_ALLOW_EXTENDED_DASD_IO)) << p().GetLastError();
  EXPECT_TRUE(Control(v, FSCTL_LOCK_VOLUME)) << p().GetLastError();
  EXPECT_TRUE(Control(v, FSCTL_DISMOUNT_VOLUME)) << p().GetLastError();

  const Handle drive = OpenDrive();
  EXPECT_FALSE(Control(drive, FSCTL_DISMOUNT_VOLUME));
  EXPECT_EQ(p().GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_TRUE(Control(drive, FSCTL_UNLOCK_VOLUME)) << "giving up a claim it does not hold";
  EXPECT_TRUE(p().CloseHandle(drive));

  EXPECT_TRUE(p().CloseHandle(v)) << p().GetLastError();
  EXPECT_TRUE(p().UnrestoredMounts().empty());
  EXPECT_EQ(DriveStrings(p()), QStringList{volume + "\\"});
  // In use again: the disk cannot be claimed.
  const Handle again = OpenDrive();
  EXPECT_FALSE(Claim(again));
  EXPECT_EQ(p().GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(p().CloseHandle(again));
}

// Asking who keeps a volume busy takes nothing out of use; while someone
// does, the volume cannot be locked, and it stays mounted.
TEST_P(PlatformContract, WhoKeepsAVolumeBusyIsFoundWithoutTakingItAndTheLockIsRefused) {
  const QString volume = machine_->MountSecondPartition();
  ASSERT_FALSE(volume.isEmpty());
  const QString path = "\\\\.\\" + volume;
  EXPECT_TRUE(p().VolumeUsers(path).empty());
  const uint32_t holder = machine_->KeepVolumeBusy();
  ASSERT_NE(holder, 0u);
  const std::vector<VolumeUser> users = p().VolumeUsers(path);
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].processId, holder);
  EXPECT_EQ(users[0].name, QStringLiteral("sleep"));
  EXPECT_TRUE(users[0].use.endsWith(QStringLiteral("/held.txt"))) << users[0].use.toStdString();
  EXPECT_EQ(DriveStrings(p()), QStringList{volume + "\\"}) << "asking took the volume out of use";

  const Handle v = p().CreateFile(path, kGenericRead, kShareReadWrite);
  ASSERT_NE(v, kInvalidHandle);
  EXPECT_FALSE(Control(v, FSCTL_LOCK_VOLUME));
  p().CloseHandle(v);
  EXPECT_EQ(DriveStrings(p()), QStringList{volume + "\\"});
}

// Who holds a partition that no volume stands for is found without taking
// anything: the mounted volume is no holder, and it stays mounted and unused.
TEST_P(PlatformContract, WhoHoldsAPartitionBesideAMountedVolumeIsFoundWithoutTakingAnything) {
  const QString volume = machine_->MountSecondPartition();
  ASSERT_FALSE(volume.isEmpty());
  EXPECT_EQ(p().DriveHolders(kDrive0), std::vector<DriveHolder>{});
  const QString swapped = machine_->SwapOnFirstPartition();
  ASSERT_FALSE(swapped.isEmpty());
  EXPECT_EQ(p().DriveHolders(kDrive0),
            (std::vector<DriveHolder>{{swapped, false, DriveHolder::Kind::Swap, QString()}}));
  EXPECT_EQ(p().DriveHolders(QStringLiteral("\\\\.\\PhysicalDrive1")), std::vector<DriveHolder>{});
  EXPECT_TRUE(p().VolumeUsers("\\\\.\\" + volume).empty());
  EXPECT_EQ(DriveStrings(p()), QStringList{volume + "\\"}) << "asking took the volume out of use";
}

TEST_P(PlatformContract, AWriteProtectedDiskSaysSoAndRefusesTheClaim) {
  const Handle h = OpenDrive();
  EXPECT_TRUE(Control(h, IOCTL_DISK_IS_WRITABLE)) << p().GetLastError();
  ASSERT_TRUE(machine_->WriteProtect());
  EXPECT_FALSE(Control(h, IOCTL_DISK_IS_WRITABLE));
  EXPECT_EQ(p().GetLastError(), ERROR_WRITE_PROTECT);
  EXPECT_FALSE(Claim(h));
  EXPECT_EQ(p().GetLastError(), ERROR_WRITE_PROTECT);
  p().CloseHandle(h);
  EXPECT_EQ(machine_->Stored(0, kMiB), std::vector<uint8_t>(kMiB, kFill));
}

// One thread per disk: a thread writing its claimed disk meets neither the
// handles another thread opens and closes meanwhile nor that thread's errors;
// each thread reads its own last error.
TEST_P(PlatformContract, CallsFromSeveralThreadsKeepTheirHandlesAndTheirOwnLastError) {
  const Handle writer = OpenDrive();
  ASSERT_TRUE(Claim(writer)) << p().GetLastError();
  constexpr int kRounds = 400;
  const Buffer block(4096, 0x77);
  int writeFailures = 0;
  int foreignErrors = 0;
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      const Handle h = p().CreateFile(kDrive0, kGenericRead, kShareReadWrite);
      if (h == kInvalidHandle) continue;
      int64_t at = 0;
      if (p().SetFilePointerEx(h, -512, &at) || p().GetLastError() != ERROR_INVALID_PARAMETER) ++foreignErrors;
      p().CloseHandle(h);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    int64_t at = 0;
    uint32_t written = 0;
    const int64_t offset = static_cast<int64_t>(i % 64) * 4096;
    if (!p().SetFilePointerEx(writer, offset, &at) || p().GetLastError() != ERROR_SUCCESS ||
        !p().WriteFile(writer, block.data.get(), block.size, &written) || p().GetLastError() != ERROR_SUCCESS) {
      ++writeFailures;
    }
  }
  other.join();
  EXPECT_EQ(writeFailures, 0);
  EXPECT_EQ(foreignErrors, 0);
  EXPECT_EQ(machine_->Stored(0, 64 * 4096), std::vector<uint8_t>(64 * 4096, 0x77));
  p().CloseHandle(writer);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, PlatformContract,
    ::testing::Values(Backend{"simulated", [] { return std::unique_ptr<Machine>(new SimulatedMachine); }},
                      Backend{"linux", [] { return std::unique_ptr<Machine>(new LoopMachine); }}),
    [](const ::testing::TestParamInfo<Backend>& backend) { return std::string(backend.param.name); });

}  // namespace
}  // namespace bramlex::platform
