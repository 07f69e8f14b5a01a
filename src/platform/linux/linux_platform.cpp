/*
 * Answers Windows-style device calls on Linux by translating control codes into block ioctls, ATA
 * and NVMe commands, sysfs lookups and mounts. An open call stores a drive or volume object under
 * a number in handles_; later calls find it there and DeviceIoControl passes them to the drive or
 * volume handler. Failures travel as -errno and become a code in lastError_, which the Fail
 * helpers fill. A writer must claim the disk with FSCTL_LOCK_VOLUME before WriteFile accepts data.
 * Write counts per disk connect the parts: they decide whether closing a volume remounts it and
 * whether the partition table is read again.
 */
#include "platform/linux/linux_platform.h"

#include <QFile>
#include <QRegularExpression>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <linux/loop.h>
#include <memory>
#include <set>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

#include "platform/ata_commands.h"
#include "platform/device_paths.h"
#include "platform/drive_replies.h"
#include "platform/linux/ata_pass_through.h"
#include "platform/linux/boot_media.h"
#include "platform/linux/device_node.h"
#include "platform/linux/disk_claim.h"
#include "platform/linux/disk_description.h"
#include "platform/linux/error_codes.h"
#include "platform/linux/nvme_admin.h"
#include "platform/linux/volume_users.h"
#include "platform/logical_drive_strings.h"
#include "platform/nvme_erase_protocol.h"
#include "platform/nvme_self_test_command.h"
#include "platform/scsi_structs.h"
#include "platform/storage_descriptors.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

#ifndef BLKGETDISKSEQ
// Headers that lack the macro still build with this definition. On a kernel that doesn't know the
// request the ioctl fails, and the checks that use it then skip the sequence comparison.
#define BLKGETDISKSEQ _IOR(0x12, 128, __u64)
#endif

namespace bramlex::platform::linuxbackend {
namespace {

// Direct I/O wants buffers aligned to a logical block.
constexpr uint32_t kDirectIoAlignmentMask = 511;
// Applies only to the CHECK POWER MODE probe in TakesAtaCommands, so a bridge that never answers
// delays the first question by about ten seconds.
constexpr unsigned kCapabilityProbeTimeoutMs = 10000;
// Used both for the bounce buffer in WriteFile and for the buffer check in ReadFile. It is a
// multiple of 512, so a buffer that passes here also meets the alignment mask reported to callers.
constexpr std::size_t kDirectAlignment = 4096;

// Copies as much of the layout as fits and returns the number of bytes copied, so a short buffer
// gets a truncated structure and no error. Callers that need the whole structure must compare
// outSize first.
template <typename T>
uint32_t Put(uint8_t* out, uint32_t outSize, const T& layout) {
  const auto bytes = LayoutBytes(layout);
  const uint32_t n = std::min<uint32_t>(outSize, bytes.size());
  if (out != nullptr) std::memcpy(out, bytes.data(), n);
  return n;
}

// No value means that the variable is unset and the disks are listed from sysfs; a value is a list
// of paths separated by colons, which DisksNow splits.
std::optional<QString> DriveListFromEnvironment() {
  if (!qEnvironmentVariableIsSet("BRAMLEX_DRIVES")) return std::nullopt;
  return qEnvironmentVariable("BRAMLEX_DRIVES");
}

// Memory from std::aligned_alloc must go back through std::free; the default deleter of unique_ptr
// would use delete on it, which is undefined.
struct AlignedFree {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

// Boot media are filtered out before the drives get their numbers. The list is taken from the
// parameter, while sysfs_ has to be built before drives_ because the listing reads through it.
LinuxPlatform::LinuxPlatform(const std::optional<QString>& driveList, SysfsBlock sysfs)
    : sysfs_(std::move(sysfs)),
      driveList_(driveList),
      drives_(LeaveOutBootMedia(ListDrives(sysfs_, driveList), sysfs_, BootMediaOfThisSystem(), driveList.has_value(),
                                bootMediaLeftOut_)) {
  // The first look is stored here so that the first RefreshDrives reports only what changed since
  // the start.
  lastLook_ = DisksNow();
}

// Pairs each present disk with the text of its sysfs size, so that comparing two results shows a
// changed medium as well as a changed set of disks. Boot media are still included; RefreshDrives
// sorts them out.
std::vector<std::pair<DriveEntry, QString>> LinuxPlatform::DisksNow() const {
  std::vector<DriveEntry> listed;
  if (driveList_) {
    // Each path on its own: one that has no disk now leaves the others listed.
    for (const QString& path : driveList_->split(QLatin1Char(':'))) {
      try {
        const std::vector<DriveEntry> one = ListDrives(sysfs_, path);
        listed.insert(listed.end(), one.begin(), one.end());
      } catch (const DriveListError&) {
        continue;
      }
    }
  } else {
    listed = ListDrives(sysfs_, std::nullopt);
  }
  std::vector<std::pair<DriveEntry, QString>> disks;
  for (const DriveEntry& drive : listed) {
    if (drive.present) disks.emplace_back(drive, sysfs_.Read(QStringLiteral("block/%1/size").arg(drive.name)));
  }
  return disks;
}

// Adds disks that have appeared and tells whether anything differs from the last look. Open
// handles keep an index into drives_, so a disk that has left is reported as a change but not
// removed here.
bool LinuxPlatform::RefreshDrives() {
  const std::lock_guard lock(refreshMutex_);
  const std::vector<std::pair<DriveEntry, QString>> now = DisksNow();
  const auto known = [](const auto& list, const DriveEntry& drive) {
    return std::any_of(list.begin(), list.end(), [&](const DriveEntry& other) { return SameDisk(other, drive); });
  };
  std::vector<DriveEntry> fresh;
  for (const auto& [drive, size] : now) {
    // The last test drops duplicates within this look, as when two listed paths lead to the same
    // disk.
    if (!known(drives_, drive) && !known(bootMediaSeen_, drive) && !known(fresh, drive)) fresh.push_back(drive);
  }
  bool changed = false;
  if (!fresh.empty()) {
    QStringList leftOut;
    const std::vector<DriveEntry> taken = LeaveOutBootMedia(fresh, sysfs_, BootMediaOfThisSystem(), false, leftOut);
    for (const DriveEntry& drive : fresh) {
      // A disk that was filtered out is remembered, so later refreshes neither examine it again
      // nor count it as fresh.
      if (!known(taken, drive)) bootMediaSeen_.push_back(drive);
    }
    // Add stands on the left of the || on purpose: the other way round, the first true would
    // short-circuit and the remaining disks would not be added.
    for (const DriveEntry& drive : taken) changed = drives_.Add(drive) || changed;
  }
  // A disk that left, or whose medium changed its size (a loop device detached), is news as well.
  changed = changed || now != lastLook_;
  lastLook_ = now;
  return changed;
}

LinuxPlatform::LinuxPlatform() : LinuxPlatform(DriveListFromEnvironment()) {}

LinuxPlatform::~LinuxPlatform() {
  // Every handle is closed even when one of them fails: an exception leaving
  // here would end the program with claims held and volumes still taken.
  for (auto& [handle, object] : handles_) {
    try {
      CloseObject(object);
    } catch (const std::exception& e) {
      qWarning("Closing handle %lld: %s", static_cast<long long>(handle), e.what());
    }
  }
}

// --- Last error -----------------------------------------------------------------

bool LinuxPlatform::FailWithCode(uint32_t code, int negErrno) {
  lastError_.Fail(code, -negErrno);
  return false;
}

// Takes the errno negated, as the helpers return it. With deviceGone set, -EIO becomes a "device
// gone" code instead of a plain I/O error.
bool LinuxPlatform::FailWithErrno(int negErrno, bool deviceGone) {
  return FailWithCode(WindowsCodeForErrno(-negErrno, deviceGone), negErrno);
}

// Looks at sysfs after the failure to tell a bad transfer from a vanished disk. The caller's
// -errno is evaluated before that lookup, which could overwrite errno.
bool LinuxPlatform::FailOnDrive(const DriveObject& drive, int negErrno) {
  return FailWithErrno(negErrno, DriveGone(drive));
}

bool LinuxPlatform::Succeed() {
  lastError_.Succeed();
  return true;
}

uint32_t LinuxPlatform::GetLastError() const { return lastError_.Code(); }

QString LinuxPlatform::FormatMessage(uint32_t code) const { return lastError_.Text(code); }

// --- Opening and closing ----------------------------------------------------------

Handle LinuxPlatform::Keep(Object object) {
  Handle handle = kInvalidHandle;
  {
    const std::lock_guard lock(mutex_);
    // Numbers only count up here, so a closed handle's number is not given to a later object and a
    // stale handle is not mistaken for a new one.
    handle = nextHandle_++;
    handles_.emplace(handle, std::move(object));
  }
  Succeed();
  return handle;
}

// The lock covers only the lookup, not the use of the object. The pointer is good until
// CloseHandle takes the entry out, so a handle must not be closed while another call still works
// with it.
LinuxPlatform::Object* LinuxPlatform::Find(Handle handle) {
  const std::lock_guard lock(mutex_);
  const auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

// A disk not written yet gets a count of 0 through operator[], which inserts the entry; that is
// why even this read needs the lock. Callers keep the value and later compare for equality: 3 at
// unmount and 3 at close means nothing was written between.
uint64_t LinuxPlatform::WritesTo(dev_t disk) {
  const std::lock_guard lock(mutex_);
  return writesToDisk_[disk];
}

// Counts write calls and not bytes: one WriteFile adds one, however many pwrite rounds it took.
void LinuxPlatform::CountWrite(dev_t disk) {
  const std::lock_guard lock(mutex_);
  writesToDisk_[disk] += 1;
}

// Finds who uses the volume by collecting the device numbers under which its files may appear,
// then searching the processes for each. A path that is no volume, or whose device is unknown,
// gives an empty list and records no error.
std::vector<VolumeUser> LinuxPlatform::VolumeUsers(const QString& volumePath) const {
  const DevicePath device = ParseDevicePath(volumePath);
  if (device.kind != DevicePath::Kind::Volume) return {};
  const auto dev = sysfs_.DeviceOfName(device.volumeName);
  if (!dev) return {};
  // The files of a file system carry its own device number, which for one
  // over several devices (btrfs) is not the number of any of them.
  std::set<dev_t> fileSystems{*dev};
  // A mount is matched through its block devices, so a file system over two partitions is found
  // from either one and its own number joins the set.
  for (const MountEntry& mount : ReadMountTable()) {
    const std::vector<dev_t> devices = BlockDevicesOfMount(mount);
    if (std::find(devices.begin(), devices.end(), *dev) != devices.end()) fileSystems.insert(mount.dev);
  }
  std::vector<VolumeUser> users;
  for (const dev_t fileSystem : fileSystems) {
    const std::vector<VolumeUser> more = FileSystemUsers(fileSystem, QStringLiteral("/proc"), sysfs_.Root());
    users.insert(users.end(), more.begin(), more.end());
  }
  return users;
}

std::vector<DriveHolder> LinuxPlatform::DriveHolders(const QString& drivePath) const {
  const DevicePath device = ParseDevicePath(drivePath);
  // The number is checked against drives_ before it is used as an index. A bad path, an unknown
  // number and a disk that is not present all give an empty list.
  if (device.kind != DevicePath::Kind::Drive || device.driveNumber >= drives_.size()) return {};
  const DriveEntry& entry = drives_[device.driveNumber];
  if (!entry.present) return {};
  return UnmountedPartHolders(sysfs_, entry.name, entry.devicePath, entry.dev);
}

std::vector<UnrestoredMount> LinuxPlatform::UnrestoredMounts() const {
  // Returns a copy taken under the lock, because CloseObject replaces the list whenever a volume
  // is closed.
  const std::lock_guard lock(mutex_);
  return unrestored_;
}

Handle LinuxPlatform::CreateFile(const QString& path, uint32_t access, uint32_t shareMode) {
  const DevicePath device = ParseDevicePath(path);
  if (device.kind == DevicePath::Kind::Drive) return OpenDrive(device.driveNumber, access, shareMode);
  // Only letters and digits pass, so a name with a slash or a dot never reaches the sysfs and node
  // lookups: "sda1" is accepted, "../sda" is not.
  static const QRegularExpression kernelName(QStringLiteral("^[A-Za-z0-9]+$"));
  if (device.kind == DevicePath::Kind::Volume && kernelName.match(device.volumeName).hasMatch()) {
    return OpenVolume(device.volumeName);
  }
  // The comma expression records the error and then yields the invalid handle, since the Fail
  // helpers return a bool. The same form is used in the other open functions.
  return FailWithErrno(-ENOENT), kInvalidHandle;
}

// Opens the node, proves that it is still the numbered disk and records the state that later calls
// compare with. No claim is made here, so even a handle opened for writing can't write until
// ClaimDisk has succeeded.
Handle LinuxPlatform::OpenDrive(std::size_t number, uint32_t access, uint32_t shareMode) {
  if (number >= drives_.size() || !drives_[number].present) return FailWithErrno(-ENOENT), kInvalidHandle;
  const DriveEntry& entry = drives_[number];
  // Without sharing, a disk that someone else holds as a whole does not open.
  // Mounted volumes of it do not count: the format run takes them out of use
  // and claims the disk before it writes.
  if (shareMode == kShareNone && HeldByOthers(sysfs_, entry.name, entry.devicePath, entry.dev)) {
    return FailWithCode(ERROR_SHARING_VIOLATION, -EBUSY), kInvalidHandle;
  }
  DriveObject drive;
  drive.drive = number;
  drive.writeAccess = (access & kGenericWrite) != 0;
  const QByteArray node = entry.devicePath.toLocal8Bit();
  // O_NONBLOCK opens a drive without a medium, as Windows does; its length is then 0.
  int fd = open(node.constData(), (drive.writeAccess ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
  // The second attempt needs sysfs to confirm that the disk is read-only. A user who merely lacks
  // permission also gets EACCES and must see that error, not a handle that seems write-protected.
  if (fd < 0 && drive.writeAccess && (errno == EACCES || errno == EROFS) && sysfs_.ReadOnly(entry.name)) {
    // A write-protected disk opens for reading; its writes fail as write-protected.
    fd = open(node.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    drive.writeProtected = true;
  }
  if (fd < 0) {
    // A drive whose disk has left is a drive that does not exist.
    const int err = -errno;
    // These two errnos get their code here and not from the general table, so that opening an
    // absent disk looks like opening a drive number that was never there.
    if (err == -ENXIO || err == -ENODEV) return FailWithCode(ERROR_FILE_NOT_FOUND, err), kInvalidHandle;
    return FailWithErrno(err), kInvalidHandle;
  }
  // The node must still be the disk that got this number when the backend started.
  uint64_t sequence = 0;
  // A device number can be reused by another disk, so the sequence number is compared too. An
  // entry with sequence 0, or a kernel that refuses the ioctl, leaves the device number as the
  // only test.
  if (!IsOpenOn(fd, entry.dev) ||
      (entry.diskSequence != 0 && ioctl(fd, BLKGETDISKSEQ, &sequence) == 0 && sequence != entry.diskSequence)) {
    close(fd);
    return FailWithErrno(-ENOENT), kInvalidHandle;
  }
  int sectorSize = 0;
  // When the ioctl fails or gives nothing positive, sectorSize keeps its default; ReadFile and
  // WriteFile divide by it, so it must not become 0.
  if (ioctl(fd, BLKSSZGET, &sectorSize) == 0 && sectorSize > 0) drive.sectorSize = static_cast<uint32_t>(sectorSize);
  drive.fd = fd;
  drive.isLoop = sysfs_.IsLoop(entry.name);
  // Remembered because a detach request on a busy loop device switches autoclear on. Only a change
  // from off to on after the open shows a detach.
  drive.autoclearAtOpen = drive.isLoop && sysfs_.LoopAutoclear(entry.name);
  // Writes made before this open don't count as news: UpdateProperties re-reads the table only if
  // the count has moved past this value.
  drive.writesAtRescan = WritesTo(entry.dev);
  LearnBlockIoSize(drive);
  return Keep(drive);
}

// Stores names and numbers but opens no descriptor, so an open volume handle doesn't itself keep
// the volume busy when it is to be unmounted.
Handle LinuxPlatform::OpenVolume(const QString& name) {
  const auto dev = sysfs_.DeviceOfName(name);
  if (!dev || !NumberOfVolume(name, *dev)) return FailWithErrno(-ENOENT), kInvalidHandle;
  VolumeObject volume;
  volume.name = name;
  volume.dev = *dev;
  volume.node = DeviceNode(name, *dev);
  if (volume.node.isEmpty()) return FailWithErrno(-ENOENT), kInvalidHandle;
  // WriteFile counts writes on the whole disk, so a partition needs that disk's number: for sda1
  // the count is looked up under sda. A name without a known whole disk falls back on its own
  // number.
  volume.wholeDev = sysfs_.DeviceOfName(sysfs_.WholeDiskOf(name)).value_or(*dev);
  return Keep(std::move(volume));
}

// Harmless to call twice, because -1 marks a claim that isn't held. WriteFile refuses the handle
// from then on.
void LinuxPlatform::ReleaseClaim(DriveObject& drive) {
  if (drive.claimFd >= 0) close(drive.claimFd);
  drive.claimFd = -1;
}

bool LinuxPlatform::WriteProtected(const DriveObject& drive) const {
  // The kernel's read-only flag, also when it was set after the disk was opened.
  int readOnly = 0;
  // Any one of the three is enough: the fallback at open, the sysfs flag of the disk, or the flag
  // asked from the open descriptor. A failing ioctl does not count as protection.
  return drive.writeProtected || sysfs_.ReadOnly(drives_[drive.drive].name) ||
         (ioctl(drive.fd, BLKROGET, &readOnly) == 0 && readOnly != 0);
}

// Takes the exclusive hold that WriteFile requires and keeps its descriptor in claimFd, through
// which the data is then written. Needs a handle opened for writing.
bool LinuxPlatform::ClaimDisk(DriveObject& drive) {
  if (!drive.writeAccess) return FailWithErrno(-EACCES);
  // A second lock on the same handle succeeds without claiming again; another exclusive open would
  // meet the claim already held.
  if (drive.claimFd >= 0) return true;
  const DriveEntry& entry = drives_[drive.drive];
  // A run claims a disk in order to write it: a write-protected one is refused here, before any write.
  if (WriteProtected(drive)) return FailWithErrno(-EROFS);
  const int fd = ClaimWholeDisk(sysfs_, entry.name, entry.devicePath, entry.dev, false);
  if (fd < 0) {
    // A busy disk gets the same code that WriteFile gives for an unclaimed one, chosen here
    // instead of through the errno table.
    if (fd == -EBUSY) return FailWithCode(ERROR_ACCESS_DENIED, -EBUSY);
    return FailWithErrno(fd, DriveGone(drive));
  }
  // The claim opened the node anew, so the disk may have been exchanged since OpenDrive. Without
  // this second comparison the writes could go to a different disk under the same number.
  uint64_t sequence = 0;
  if (entry.diskSequence != 0 && ioctl(fd, BLKGETDISKSEQ, &sequence) == 0 && sequence != entry.diskSequence) {
    close(fd);
    return FailWithErrno(-ENODEV, true);
  }
  drive.claimFd = fd;
  return true;
}

// Closes a drive's descriptors, or gives a volume its mount points back. Descriptors are set to -1
// so that a repeated close can't hit a number the system has since reused.
bool LinuxPlatform::CloseObject(Object& object) {
  if (auto* drive = std::get_if<DriveObject>(&object)) {
    ReleaseClaim(*drive);
    if (drive->readFd >= 0) close(drive->readFd);
    drive->readFd = -1;
    if (drive->fd >= 0) close(drive->fd);
    drive->fd = -1;
    return true;
  }
  auto& volume = std::get<VolumeObject>(object);
  // A run that wrote nothing leaves the machine as it found it.
  std::vector<RemountFailure> failures;
  // The volume is mounted again only if the count for its disk is still the one noted before
  // unmounting. With 5 then and 5 now it is restored; with 6 now the disk has been written and the
  // old file system must not be mounted over it.
  if (!volume.saved.empty() && WritesTo(volume.wholeDev) == volume.writesAtUnmount) {
    failures = RemountSaved(volume.saved);
  }
  volume.saved.clear();
  {
    const std::lock_guard lock(mutex_);
    // The list describes the latest volume closed, not a history: a close without failures empties
    // it.
    unrestored_.clear();
    for (const RemountFailure& failure : failures) {
      unrestored_.push_back({volume.name, failure.mountPoint, ErrnoText(-failure.err)});
    }
  }
  if (failures.empty()) return true;
  // Only the first failure becomes the last error; the others can be read through
  // UnrestoredMounts.
  return FailWithErrno(failures.front().err);
}

bool LinuxPlatform::CloseHandle(Handle handle) {
  std::optional<Object> object;
  {
    const std::lock_guard lock(mutex_);
    const auto it = handles_.find(handle);
    if (it != handles_.end()) {
      // The object is moved out under the lock and closed after it is released, because
      // CloseObject locks mutex_ again for a volume. The handle is gone even when the closing then
      // fails.
      object.emplace(std::move(it->second));
      handles_.erase(it);
    }
  }
  // Reached for a handle that was never given out and for one already closed, so closing twice is
  // an error but does no damage.
  if (!object) return FailWithErrno(-EBADF);
  return CloseObject(*object);
}

// --- Drives and volumes -----------------------------------------------------------

std::optional<std::size_t> LinuxPlatform::DriveOfDevice(dev_t dev) const {
  for (std::size_t i = 0; i < drives_.size(); ++i) {
    // Entries that are not present are skipped, since their device number may meanwhile belong to
    // another device.
    if (drives_[i].present && drives_[i].dev == dev) return i;
  }
  return std::nullopt;
}

// Tries optical drive, listed disk and partition of a listed disk, in that order. With sda as
// drive 0, sda gives disk 0 partition 0 and sda1 gives disk 0 partition 1. No value means that the
// volume belongs to no listed drive, and OpenVolume then refuses it.
std::optional<LinuxPlatform::VolumeNumber> LinuxPlatform::NumberOfVolume(const QString& name, dev_t dev) const {
  if (sysfs_.IsOptical(name)) {
    // Takes the digits at the end of the name, so sr1 becomes number 1; a name without any gives
    // 0.
    static const QRegularExpression number(QStringLiteral("(\\d+)$"));
    return VolumeNumber{FILE_DEVICE_CD_ROM, number.match(name).captured(1).toUInt(), 0};
  }
  // Covers a file system that lies directly on the disk without a partition table, reported as
  // partition 0.
  if (const auto drive = DriveOfDevice(dev)) return VolumeNumber{FILE_DEVICE_DISK, static_cast<uint32_t>(*drive), 0};
  const QString whole = sysfs_.WholeDiskOf(name);
  // The name is its own whole disk and was not found in the list above, so there is no parent left
  // to ask.
  if (whole == name) return std::nullopt;
  const auto wholeDev = sysfs_.DeviceOfName(whole);
  if (!wholeDev) return std::nullopt;
  if (const auto drive = DriveOfDevice(*wholeDev)) {
    return VolumeNumber{FILE_DEVICE_DISK, static_cast<uint32_t>(*drive), sysfs_.PartitionNumber(name)};
  }
  return std::nullopt;
}

QStringList LinuxPlatform::VolumeNames() const {
  QStringList names;
  for (const MountEntry& mount : ReadMountTable()) {
    for (const dev_t dev : BlockDevicesOfMount(mount)) {
      const auto name = sysfs_.NameOfDevice(dev);
      // A device mounted in several places is listed once, and one without a volume number is left
      // out, so the names returned here are ones that OpenVolume can number.
      if (name && !names.contains(*name) && NumberOfVolume(*name, dev)) names.append(*name);
    }
  }
  std::sort(names.begin(), names.end(), NaturalDiskLess);
  return names;
}

DriveLocation LinuxPlatform::LocateDrive(uint32_t driveNumber) const {
  // An unknown or absent drive gives an empty location and leaves the last error alone.
  if (driveNumber >= drives_.size() || !drives_[driveNumber].present) return {};
  const DriveEntry& entry = drives_[driveNumber];
  return {QStringLiteral("/dev/") + entry.name, StableNameOf(entry.dev)};
}

uint32_t LinuxPlatform::GetLogicalDriveStrings(uint32_t capacity, char16_t* buffer) {
  const uint32_t length = PutLogicalDriveStrings(VolumeNames(), capacity, buffer);
  // A length that does not stay below the capacity is handed back as it is, without marking
  // success; callers compare the two to see whether the buffer was large enough.
  if (length < capacity) Succeed();
  return length;
}

// Decides from sysfs whether the disk is still the one in the list. It is asked after a failure,
// to choose the error code, and does not change the handle.
bool LinuxPlatform::DriveGone(const DriveObject& drive) const {
  const DriveEntry& entry = drives_[drive.drive];
  const auto now = sysfs_.NameOfDevice(entry.dev);
  // The device number must still lead back to the same name: nothing there means the disk left,
  // another name means the number was reused, and an offline disk counts as gone too.
  if (!now || *now != entry.name || sysfs_.Offline(entry.name)) return true;
  if (sysfs_.IsLoop(entry.name)) {
    // A loop device detached while it is open stays until its last user lets
    // go of it; it has left the machine all the same.
    if (!sysfs_.LoopBound(entry.name)) return true;
    // A device that had autoclear on from the start can't be judged by the flag, so only one that
    // gained it since the open counts as detached.
    if (!drive.autoclearAtOpen && sysfs_.LoopAutoclear(entry.name)) return true;
  }
  return false;
}

// Asks the claimed descriptor itself, not sysfs, because WriteFile calls this before each write.
// Without a claim it answers false.
bool LinuxPlatform::LoopDetached(const DriveObject& drive) const {
  if (!drive.isLoop || drive.claimFd < 0) return false;
  loop_info64 info{};
  // A loop device with no backing file refuses this request, so a failure is taken as detached and
  // the write is stopped.
  if (ioctl(drive.claimFd, LOOP_GET_STATUS64, &info) != 0) return true;
  return !drive.autoclearAtOpen && (info.lo_flags & LO_FLAGS_AUTOCLEAR) != 0;
}

// --- Device control ---------------------------------------------------------------

bool LinuxPlatform::DeviceIoControl(Handle handle, uint32_t controlCode, const void* in, uint32_t inSize, void* out,
                                    uint32_t outSize, uint32_t* bytesReturned) {
  uint32_t returned = 0;
  // Cleared before anything can fail, so a failed call reports 0 bytes; the real count is stored
  // only after the handler has succeeded.
  if (bytesReturned != nullptr) *bytesReturned = 0;
  Object* object = Find(handle);
  if (object == nullptr) return FailWithErrno(-EBADF);
  const auto* input = static_cast<const uint8_t*>(in);
  auto* output = static_cast<uint8_t*>(out);
  // A null buffer counts as empty whatever size came with it. The size checks in the handlers then
  // refuse it before anything is copied.
  if (output == nullptr) outSize = 0;
  if (input == nullptr) inSize = 0;
  bool ok = false;
  if (auto* drive = std::get_if<DriveObject>(object)) {
    ok = DriveRequest(*drive, controlCode, input, inSize, output, outSize, &returned);
  } else {
    ok = VolumeRequest(std::get<VolumeObject>(*object), controlCode, output, outSize, &returned);
  }
  if (!ok) return false;
  if (bytesReturned != nullptr) *bytesReturned = returned;
  // Most handlers just return true; marking the thread's last error as success is done here for
  // them.
  return Succeed();
}

// Maps each control code to its answer and fails with ENOTTY for those it doesn't know. Cases that
// fill fixed structures compare outSize before they ask the disk.
bool LinuxPlatform::DriveRequest(DriveObject& drive, uint32_t code, const uint8_t* in, uint32_t inSize, uint8_t* out,
                                 uint32_t outSize, uint32_t* returned) {
  const DriveEntry& entry = drives_[drive.drive];
  switch (code) {
    case IOCTL_DISK_GET_DRIVE_GEOMETRY: {
      if (outSize < sizeof(DISK_GEOMETRY)) return FailWithCode(ERROR_INSUFFICIENT_BUFFER, -EOVERFLOW);
      int sectorSize = 0;
      uint64_t length = 0;
      if (ioctl(drive.fd, BLKSSZGET, &sectorSize) != 0) return FailOnDrive(drive, -errno);
      if (ioctl(drive.fd, BLKGETSIZE64, &length) != 0) return FailOnDrive(drive, -errno);
      // A learned block size replaces the kernel's sector size, and the length is computed from
      // the same pair so that both agree: 1000 blocks of 4096 bytes give 4096000.
      if (drive.blockIoSize != 0) {
        sectorSize = static_cast<int>(drive.blockIoSize);
        length = drive.blockIoBlocks * drive.blockIoSize;
      }
      *returned = Put(
          out, outSize,
          DiskGeometry(static_cast<int64_t>(length), static_cast<uint32_t>(sectorSize), sysfs_.Removable(entry.name)));
      return true;
    }
    case IOCTL_DISK_GET_LENGTH_INFO: {
      if (outSize < sizeof(GET_LENGTH_INFORMATION)) return FailWithCode(ERROR_INSUFFICIENT_BUFFER, -EOVERFLOW);
      uint64_t length = 0;
      if (ioctl(drive.fd, BLKGETSIZE64, &length) != 0) return FailOnDrive(drive, -errno);
      if (drive.blockIoSize != 0) length = drive.blockIoBlocks * drive.blockIoSize;
      *returned = Put(out, outSize, GET_LENGTH_INFORMATION{static_cast<int64_t>(length)});
      return true;
    }
    case IOCTL_STORAGE_QUERY_PROPERTY: {
      // Protocol questions arrive under the same control code and have a longer input, so they are
      // recognized before the plain query is read.
      if (IsProtocolSpecificQuery(std::span<const uint8_t>(in, inSize))) {
        return NvmeQuery(drive, in, inSize, out, outSize, returned);
      }
      const auto query = ReadLayout<STORAGE_PROPERTY_QUERY>(std::span<const uint8_t>(in, inSize));
      // The two 32-bit fields, PropertyId and QueryType, take 8 bytes; anything shorter can't name
      // a property.
      if (inSize < 8) return FailWithErrno(-EINVAL);
      if (query.QueryType != PropertyStandardQuery) return FailWithErrno(-ENOTTY);
      if (query.PropertyId == StorageAdapterProperty) {
        *returned = Put(
            out, outSize,
            AdapterDescriptor(sysfs_.BusType(entry.name), sysfs_.MaxTransferBytes(entry.name), kDirectIoAlignmentMask));
        return true;
      }
      if (query.PropertyId == StorageDeviceTemperatureProperty) {
        const auto celsius = sysfs_.SensorCelsius(entry.name);
        // A disk without a sensor reading fails as an unsupported request, so the caller doesn't
        // mistake a missing value for 0 degrees.
        if (!celsius) return FailWithErrno(-ENOTTY);
        if (outSize < sizeof(STORAGE_TEMPERATURE_DATA_DESCRIPTOR))
          return FailWithCode(ERROR_INSUFFICIENT_BUFFER, -EOVERFLOW);
        *returned = Put(out, outSize, TemperatureDescriptor(static_cast<int16_t>(std::clamp(*celsius, -32768, 32767))));
        return true;
      }
      if (query.PropertyId == StorageDeviceProperty) {
        std::optional<AtaIdentityStrings> driveId;
        if (sysfs_.IsLibata(entry.name)) {
          // The identity strings are optional. When the ioctl fails, driveId stays empty and the
          // descriptor is made without it, and the request still succeeds.
          std::array<uint8_t, 512> block{};
          if (ioctl(drive.fd, HDIO_GET_IDENTITY, block.data()) == 0) driveId = IdentityStringsFromDriveId(block.data());
        }
        const auto bytes = DeviceDescriptorBytes(DescribeDisk(sysfs_, entry.name, driveId));
        // A short buffer gets the beginning of the descriptor and the call succeeds, so a caller
        // can read the header first. The returned count is what was copied, not the full size.
        const uint32_t n = std::min<uint32_t>(outSize, static_cast<uint32_t>(bytes.size()));
        if (n > 0) std::memcpy(out, bytes.data(), n);
        *returned = n;
        return true;
      }
      return FailWithErrno(-ENOTTY);
    }
    case IOCTL_STORAGE_GET_DEVICE_NUMBER: {
      if (outSize < sizeof(STORAGE_DEVICE_NUMBER)) return FailWithCode(ERROR_INSUFFICIENT_BUFFER, -EOVERFLOW);
      *returned = Put(out, outSize, STORAGE_DEVICE_NUMBER{FILE_DEVICE_DISK, static_cast<uint32_t>(drive.drive), 0});
      return true;
    }
    case SMART_GET_VERSION: {
      if (!TakesAtaCommands(drive)) return FailWithErrno(-ENOTTY);
      if (outSize < sizeof(GETVERSIONINPARAMS)) return FailWithCode(ERROR_INSUFFICIENT_BUFFER, -EOVERFLOW);
      const auto address = sysfs_.ScsiAddressOf(entry.name);
      // Target 1 counts as the second device only on an ATA bus; a disk without a known address is
      // treated as the first.
      const bool slave = sysfs_.BusType(entry.name) == BusTypeAta && address && address->target == 1;
      *returned = Put(out, outSize, SmartVersion(IdeDeviceMapBit(slave), CAP_ATA_ID_CMD | CAP_SMART_CMD));
      return true;
    }
    case IOCTL_SCSI_GET_INQUIRY_DATA: {
      if (!TakesAtaCommands(drive)) return FailWithErrno(-ENOTTY);
      const auto address = sysfs_.ScsiAddressOf(entry.name);
      if (!address) return FailWithErrno(-ENOTTY);
      // At most 36 bytes are passed on. A shorter attribute makes a shorter reply, since the
      // length field and the reply size below both follow the bytes actually read.
      const QByteArray inquiry = sysfs_.ReadRaw(QStringLiteral("block/%1/device/inquiry").arg(entry.name)).left(36);
      SCSI_ADAPTER_BUS_INFO bus{};
      bus.NumberOfBuses = 1;
      bus.BusData[0].NumberOfLogicalUnits = 1;
      // The single unit record follows the bus header directly, so its offset is the size of that
      // header; the same value places the record in the reply below.
      bus.BusData[0].InquiryDataOffset = sizeof(SCSI_ADAPTER_BUS_INFO);
      SCSI_INQUIRY_DATA unit{};
      unit.PathId = static_cast<uint8_t>(address->channel);
      unit.TargetId = static_cast<uint8_t>(address->target);
      unit.Lun = static_cast<uint8_t>(address->lun);
      unit.DeviceClaimed = 1;
      unit.InquiryDataLength = static_cast<uint32_t>(inquiry.size());
      // The reply is the bus header, the unit record up to its data field, and then the inquiry
      // bytes. Using offsetof avoids counting the record's placeholder data and padding.
      std::vector<uint8_t> reply(sizeof bus + offsetof(SCSI_INQUIRY_DATA, InquiryData) +
                                 static_cast<size_t>(inquiry.size()));
      WriteLayout(std::span<uint8_t>(reply), bus);
      WriteLayout(std::span<uint8_t>(reply), unit, sizeof bus);
      std::copy(inquiry.begin(), inquiry.end(), reply.begin() + sizeof bus + offsetof(SCSI_INQUIRY_DATA, InquiryData));
      // Compared only now because the size depends on how much inquiry data the disk gave. Nothing
      // has been copied out yet.
      if (outSize < reply.size()) return FailWithCode(ERROR_INSUFFICIENT_BUFFER, -EOVERFLOW);
      std::memcpy(out, reply.data(), reply.size());
      *returned = static_cast<uint32_t>(reply.size());
      return true;
    }
    case SMART_RCV_DRIVE_DATA:
    case SMART_SEND_DRIVE_COMMAND: return AtaCommand(drive, code, in, inSize, out, outSize, returned);
    case IOCTL_SCSI_MINIPORT: return MiniportIdentify(drive, in, inSize, out, outSize, returned);
    case IOCTL_ATA_PASS_THROUGH: return AtaRegisterRequest(drive, in, inSize, out, outSize, returned);
    case IOCTL_STORAGE_PROTOCOL_COMMAND:
      // The self-test command goes its own way; every other protocol command is one of the drive's erases.
      if (ParseNvmeSelfTestRequest(std::span<const uint8_t>(in, inSize))) {
        return NvmeProtocolCommand(drive, in, inSize, out, outSize, returned);
      }
      return NvmeEraseRequest(drive, code, in, inSize, out, outSize, returned);
    case IOCTL_STORAGE_REINITIALIZE_MEDIA: return NvmeEraseRequest(drive, code, in, inSize, out, outSize, returned);
    case IOCTL_SCSI_PASS_THROUGH_DIRECT: return ScsiPassThrough(drive, in, inSize, out, outSize, returned);
    case IOCTL_DISK_UPDATE_PROPERTIES: return UpdateProperties(drive);
    case IOCTL_DISK_IS_WRITABLE: return WriteProtected(drive) ? FailWithErrno(-EROFS) : Succeed();
    // On a drive, locking means claiming the whole disk, and this must come before the first
    // WriteFile on the handle.
    case FSCTL_LOCK_VOLUME: return ClaimDisk(drive);
    case FSCTL_UNLOCK_VOLUME: ReleaseClaim(drive); return true;
    case FSCTL_ALLOW_EXTENDED_DASD_IO: return true;
    default: return FailWithErrno(-ENOTTY);
  }
}

// Erase questions are split off to their own handler, and the rest are answered through the
// drive's descriptor. The bus is tested first, so a disk that is not NVMe is never sent an NVMe
// command.
bool LinuxPlatform::NvmeQuery(DriveObject& drive, const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize,
                              uint32_t* returned) {
  if (sysfs_.BusType(drives_[drive.drive].name) != BusTypeNvme) return FailWithErrno(-ENOTTY);
  if (ParseNvmeEraseQuery(std::span<const uint8_t>(in, inSize))) {
    return NvmeEraseQuery(drive, in, inSize, out, outSize, returned);
  }
  const NvmeQueryAnswer answer = AnswerNvmeQuery(drive.fd, std::span<const uint8_t>(in, inSize));
  if (answer.err != 0) return FailWithErrno(answer.err, DriveGone(drive));
  // The reply is delivered whole or not at all, unlike the descriptors that Put may cut short.
  if (outSize < answer.reply.size()) return FailWithCode(ERROR_INSUFFICIENT_BUFFER, -EOVERFLOW);
  std::memcpy(out, answer.reply.data(), answer.reply.size());
  *returned = static_cast<uint32_t>(answer.reply.size());
  return true;
}

// DriveRequest sends only requests that parse as a self-test here; other protocol commands go to
// the erase handler.
bool LinuxPlatform::NvmeProtocolCommand(DriveObject& drive, const uint8_t* in, uint32_t inSize, uint8_t* out,
                                        uint32_t outSize, uint32_t* returned) {
  if (sysfs_.BusType(drives_[drive.drive].name) != BusTypeNvme) return FailWithErrno(-ENOTTY);
  const NvmeQueryAnswer answer = AnswerNvmeProtocolCommand(drive.fd, std::span<const uint8_t>(in, inSize));
  if (answer.err != 0) return FailWithErrno(answer.err, DriveGone(drive));
  if (outSize < answer.reply.size()) return FailWithCode(ERROR_INSUFFICIENT_BUFFER, -EOVERFLOW);
  std::memcpy(out, answer.reply.data(), answer.reply.size());
  *returned = static_cast<uint32_t>(answer.reply.size());
  return true;
}

// Decides in three steps: not a SCSI disk, no; a libata disk, yes; otherwise the bridge is tried
// with a command that carries no data, and the answer is kept by drive number.
bool LinuxPlatform::TakesAtaCommands(const DriveObject& drive) {
  const DriveEntry& entry = drives_[drive.drive];
  if (!sysfs_.IsScsiDisk(entry.name)) return false;
  if (sysfs_.IsLibata(entry.name)) return true;
  // A bridge (USB, SAS) that translates ATA PASS-THROUGH answers a harmless
  // CHECK POWER MODE; asked once per drive.
  {
    // The lock is dropped before the probe, since SendAtaWithFallback locks mutex_ again and the
    // command may take seconds. Two threads may both probe; each then stores its own result.
    const std::lock_guard lock(mutex_);
    const auto known = ataCapable_.find(drive.drive);
    if (known != ataCapable_.end()) return known->second;
  }
  IDEREGS check{};
  check.bDriveHeadReg = DriveHeadValue(0);
  check.bCommandReg = kAtaCommandCheckPowerMode;
  const bool capable = SendAtaWithFallback(drive, check, AtaProtocol::NonData, {}, kCapabilityProbeTimeoutMs).ok;
  const std::lock_guard lock(mutex_);
  // A refusal is kept as well, so a bridge that can't translate is not probed again for each
  // request.
  ataCapable_[drive.drive] = capable;
  return capable;
}

bool LinuxPlatform::ShortFormOnly(const DriveObject& drive) {
  const std::lock_guard lock(mutex_);
  return shortFormOnly_.contains(drive.drive);
}

// Tries the normal command form first and the short one only if the form itself was refused.
// Returns the outcome of the last attempt.
AtaOutcome LinuxPlatform::SendAtaWithFallback(const DriveObject& drive, const IDEREGS& registers, AtaProtocol protocol,
                                              std::span<uint8_t> data, unsigned timeoutMs) {
  const bool shortForm = ShortFormOnly(drive);
  AtaOutcome outcome = SendAtaCommand(drive.fd, registers, protocol, data, shortForm, timeoutMs);
  // A command that failed for any other reason is not sent again, nor is there another form to try
  // when the short one was already used.
  if (outcome.ok || !outcome.formRefused || shortForm) return outcome;
  outcome = SendAtaCommand(drive.fd, registers, protocol, data, true, timeoutMs);
  if (outcome.ok) {
    const std::lock_guard lock(mutex_);
    // Remembered only after the short form has worked, so a drive that refuses both is offered
    // both again next time.
    shortFormOnly_.insert(drive.drive);
  }
  return outcome;
}

// Checks the request, works out the direction of the data from the registers and sends the
// command. The reply size is tested before sending, so a buffer that is too small costs no
// command.
bool LinuxPlatform::AtaCommand(DriveObject& drive, uint32_t code, const uint8_t* in, uint32_t inSize, uint8_t* out,
                               uint32_t outSize, uint32_t* returned) {
  if (!sysfs_.IsScsiDisk(drives_[drive.drive].name)) return FailWithErrno(-ENOTTY);
  if (inSize < kSendCmdInSizeWithoutBuffer) return FailWithErrno(-EINVAL);
  const auto params = ReadLayout<SENDCMDINPARAMS>(std::span<const uint8_t>(in, inSize));
  // A command without a known protocol is refused here, which limits callers to the commands that
  // ProtocolOfCommand lists.
  const auto protocol = ProtocolOfCommand(params.irDriveRegs);
  if (!protocol) return FailWithErrno(-EINVAL);
  const bool dataIn = *protocol == AtaProtocol::PioDataIn;
  // The receive code must name a command that returns data. The send code may carry either kind.
  if (code == SMART_RCV_DRIVE_DATA && !dataIn) return FailWithErrno(-EINVAL);
  if (dataIn && params.cBufferSize < kAtaDataSize) return FailWithErrno(-EINVAL);
  // RETURN STATUS has no data block to pass on; its result lies in the returned registers and
  // needs another kind of query.
  if (params.irDriveRegs.bCommandReg == kAtaCommandSmart && params.irDriveRegs.bFeaturesReg == kSmartReturnStatus) {
    return SmartReturnStatus(drive, params, out, outSize, returned);
  }
  const uint32_t replySize = dataIn ? kSendCmdOutWithData : offsetof(SENDCMDOUTPARAMS, bBuffer);
  if (outSize < replySize) return FailWithCode(ERROR_INSUFFICIENT_BUFFER, -EOVERFLOW);
  std::array<uint8_t, kAtaDataSize> data{};
  const AtaOutcome outcome =
      SendAtaWithFallback(drive, params.irDriveRegs, *protocol,
                          dataIn ? std::span<uint8_t>(data) : std::span<uint8_t>(), kAtaCommandTimeoutMs);
  if (!outcome.ok) return FailWithErrno(outcome.err, DriveGone(drive));
  SENDCMDOUTPARAMS head{};
  head.cBufferSize = dataIn ? kAtaDataSize : 0;
  head.DriverStatus.bIDEError = outcome.ataError;
  // Clears the fixed part of the reply before it is filled, so the caller's old bytes don't remain
  // in fields that are not set.
  std::memset(out, 0, replySize);
  WriteLayout(std::span<uint8_t>(out, replySize), head);
  if (dataIn) std::memcpy(out + offsetof(SENDCMDOUTPARAMS, bBuffer), data.data(), data.size());
  *returned = replySize;
  return true;
}

// RETURN STATUS answers in the registers, which come back in the sense data
// (CK_COND) and go where the data block would stand, as the driver of the
// request gives them.
bool LinuxPlatform::SmartReturnStatus(DriveObject& drive, const SENDCMDINPARAMS& params, uint8_t* out, uint32_t outSize,
                                      uint32_t* returned) {
  // The reply is the output header and eight register bytes: 16 + 8 = 24 bytes, with cBufferSize
  // set to 8.
  constexpr uint32_t kReplySize = offsetof(SENDCMDOUTPARAMS, bBuffer) + sizeof(IDEREGS);
  if (outSize < kReplySize) return FailWithCode(ERROR_INSUFFICIENT_BUFFER, -EOVERFLOW);
  ReturnedRegisters registers;
  const bool shortForm = ShortFormOnly(drive);
  AtaOutcome outcome =
      SendAtaRegisterQuery(drive.fd, IDEREGS{}, params.irDriveRegs, false, registers, kAtaCommandTimeoutMs, shortForm);
  // The same fallback as in SendAtaWithFallback, but a success here is not added to
  // shortFormOnly_.
  if (!outcome.ok && outcome.formRefused && !shortForm) {
    outcome =
        SendAtaRegisterQuery(drive.fd, IDEREGS{}, params.irDriveRegs, false, registers, kAtaCommandTimeoutMs, true);
  }
  if (!outcome.ok) return FailWithErrno(outcome.err, DriveGone(drive));
  SENDCMDOUTPARAMS head{};
  head.cBufferSize = sizeof(IDEREGS);
  std::memset(out, 0, kReplySize);
  WriteLayout(std::span<uint8_t>(out, kReplySize), head);
  WriteLayout(std::span<uint8_t>(out, kReplySize), registers.current, offsetof(SENDCMDOUTPARAMS, bBuffer));
  *returned = kReplySize;
  return true;
}

bool LinuxPlatform::AtaRegisterRequest(DriveObject& drive, const uint8_t* in, uint32_t inSize, uint8_t* out,
                                       uint32_t outSize, uint32_t* returned) {
  if (!TakesAtaCommands(drive)) return FailWithErrno(-ENOTTY);
  if (inSize < sizeof(ATA_PASS_THROUGH_EX)) return FailWithErrno(-EINVAL);
  // No value means that this is not an erase request and the checks below decide. A value of
  // either kind is the final result.
  if (const auto erase = AtaEraseRequest(drive, in, inSize, out, outSize, returned)) return *erase;
  auto request = ReadLayout<ATA_PASS_THROUGH_EX>(std::span<const uint8_t>(in, inSize));
  const bool extend = (request.AtaFlags & ATA_FLAGS_48BIT_COMMAND) != 0;
  // Only the register questions, without data, pass.
  if (request.Length != sizeof(ATA_PASS_THROUGH_EX) || request.DataTransferLength != 0 ||
      (request.AtaFlags & ATA_FLAGS_DATA_IN) != 0 || !IsRegisterQuery(request.CurrentTaskFile, extend)) {
    // Requests with data, with another header length or with an unlisted command end here, so this
    // path can't be used to move data.
    return FailWithErrno(-EINVAL);
  }
  if (outSize < sizeof(ATA_PASS_THROUGH_EX)) return FailWithCode(ERROR_INSUFFICIENT_BUFFER, -EOVERFLOW);
  ReturnedRegisters registers;
  const AtaOutcome outcome = SendAtaRegisterQuery(drive.fd, request.PreviousTaskFile, request.CurrentTaskFile, extend,
                                                  registers, kAtaCommandTimeoutMs);
  // An error register of 0 means that the disk gave no verdict of its own, so the failure lies in
  // the transport and fails the call. Otherwise the disk answered, and its refusal is passed on as
  // a result.
  if (!outcome.ok && outcome.ataError == 0) return FailWithErrno(outcome.err, DriveGone(drive));
  if (outcome.ok) {
    request.PreviousTaskFile = registers.previous;
    request.CurrentTaskFile = registers.current;
  } else {
    // The disk refused the command: the request completes with its error.
    request.PreviousTaskFile = IDEREGS{};
    request.CurrentTaskFile = IDEREGS{};
    // In ATA the error register shares its place with features and the status register with
    // command, so a caller reads both from these fields after completion.
    request.CurrentTaskFile.bFeaturesReg = outcome.ataError;
    request.CurrentTaskFile.bCommandReg = kAtaStatusRefused;
  }
  *returned = Put(out, outSize, request);
  return true;
}

// Serves only IDENTIFY wrapped in a miniport request; another signature, control code or command
// is refused as unsupported. The request must hold both headers before either is read.
bool LinuxPlatform::MiniportIdentify(DriveObject& drive, const uint8_t* in, uint32_t inSize, uint8_t* out,
                                     uint32_t outSize, uint32_t* returned) {
  const DriveEntry& entry = drives_[drive.drive];
  if (!sysfs_.IsScsiDisk(entry.name)) return FailWithErrno(-ENOTTY);
  if (inSize < sizeof(SRB_IO_CONTROL) + kSendCmdInSizeWithoutBuffer) return FailWithErrno(-EINVAL);
  const std::span<const uint8_t> request(in, inSize);
  const auto srb = ReadLayout<SRB_IO_CONTROL>(request);
  const auto params = ReadLayout<SENDCMDINPARAMS>(request, sizeof(SRB_IO_CONTROL));
  if (srb.ControlCode != IOCTL_SCSI_MINIPORT_IDENTIFY || std::memcmp(srb.Signature, "SCSIDISK", 8) != 0 ||
      params.irDriveRegs.bCommandReg != kAtaCommandIdentify) {
    return FailWithErrno(-ENOTTY);
  }
  if (outSize < kMiniportIdentifyMinimumReply) return FailWithCode(ERROR_INSUFFICIENT_BUFFER, -EOVERFLOW);
  std::array<uint8_t, kAtaDataSize> data{};
  if (sysfs_.IsLibata(entry.name)) {
    // libata's legacy drive-command ioctl: args are command, sector count,
    // feature, block count, and the data follow them.
    std::array<uint8_t, 4 + kAtaDataSize> args{};
    args[0] = kAtaCommandIdentify;
    // The other entry, args[2], stays 0 because IDENTIFY takes no feature value. The one block
    // asked for is the 512 bytes after the four arguments.
    args[1] = 1;
    args[3] = 1;
    if (ioctl(drive.fd, HDIO_DRIVE_CMD, args.data()) != 0) return FailOnDrive(drive, -errno);
    // The first four bytes come back as status and not as data, so the copy starts behind them.
    std::copy(args.begin() + 4, args.end(), data.begin());
  } else {
    // Bridges that translate ATA commands: ATA PASS-THROUGH (12).
    const AtaOutcome outcome =
        SendAtaCommand(drive.fd, params.irDriveRegs, AtaProtocol::PioDataIn, data, true, kAtaCommandTimeoutMs);
    if (!outcome.ok) return FailWithErrno(outcome.err, DriveGone(drive));
  }
  // The caller's own header is sent back with only the return code changed, so its signature and
  // control code still match the request.
  SRB_IO_CONTROL reply = srb;
  reply.ReturnCode = 0;
  SENDCMDOUTPARAMS head{};
  head.cBufferSize = kAtaDataSize;
  std::memset(out, 0, kMiniportIdentifyMinimumReply);
  const std::span<uint8_t> block(out, kMiniportIdentifyMinimumReply);
  WriteLayout(block, reply);
  WriteLayout(block, head, sizeof(SRB_IO_CONTROL));
  std::memcpy(out + kMiniportIdentifyDataOffset, data.data(), data.size());
  *returned = kMiniportIdentifyMinimumReply;
  return true;
}

// Gives up the claim in every case, also when the re-read fails or was not needed, so further
// writing needs a new lock.
bool LinuxPlatform::UpdateProperties(DriveObject& drive) {
  const DriveEntry& entry = drives_[drive.drive];
  const uint64_t writes = WritesTo(entry.dev);
  // The partition table is re-read only when this program has written the
  // disk since the last reading: otherwise it is what the kernel already has.
  int rc = 0;
  int err = 0;
  if (writes != drive.writesAtRescan) {
    // The claim lets the kernel re-read the table while the handle is open;
    // it is given up right after.
    const int fd = drive.claimFd >= 0 ? drive.claimFd : drive.fd;
    rc = ioctl(fd, BLKRRPART);
    // Saved at once, because closing the claim below could overwrite errno.
    err = -errno;
    drive.writesAtRescan = writes;
  }
  ReleaseClaim(drive);
  if (rc != 0) return FailWithErrno(err);
  return true;
}

bool LinuxPlatform::VolumeRequest(VolumeObject& volume, uint32_t code, uint8_t* out, uint32_t outSize,
                                  uint32_t* returned) {
  switch (code) {
    case IOCTL_STORAGE_GET_DEVICE_NUMBER: {
      if (outSize < sizeof(STORAGE_DEVICE_NUMBER)) return FailWithCode(ERROR_INSUFFICIENT_BUFFER, -EOVERFLOW);
      const auto number = NumberOfVolume(volume.name, volume.dev);
      // The drive may no longer be listed even though the handle opened, so the number is worked
      // out anew for each request.
      if (!number) return FailWithErrno(-ENOTTY);
      *returned = Put(out, outSize, STORAGE_DEVICE_NUMBER{number->type, number->drive, number->partition});
      return true;
    }
    case FSCTL_LOCK_VOLUME:
    case FSCTL_DISMOUNT_VOLUME: {
      // Both take the volume out of use: every mount point of it is unmounted.
      if (!volume.unmounting) {
        volume.unmounting = true;
        volume.writesAtUnmount = WritesTo(volume.wholeDev);
      }
      // Fills volume.saved with what was unmounted; CloseObject uses it to put the mounts back.
      const int err = UnmountDevice(volume.dev, volume.node, volume.saved);
      if (err != 0) return FailWithErrno(err);
      // Still claimed: in use elsewhere (another mount namespace, swap, a
      // device-mapper or md device on it).
      const int fd = open(volume.node.toLocal8Bit().constData(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK);
      // On a block device O_EXCL without O_CREAT fails with EBUSY while something else holds it,
      // so a success proves that the volume is free at this moment.
      if (fd < 0) return FailWithErrno(-errno);
      // The test does not keep its hold: an exclusive open of a partition would stop ClaimDisk
      // from claiming the whole disk.
      close(fd);
      return true;
    }
    case FSCTL_ALLOW_EXTENDED_DASD_IO: return true;
    default: return FailWithErrno(-ENOTTY);
  }
}

// --- Positioning and writing ------------------------------------------------------

bool LinuxPlatform::SetFilePointerEx(Handle handle, int64_t offset, int64_t* newPosition) {
  Object* object = Find(handle);
  if (object == nullptr) return FailWithErrno(-EBADF);
  auto* drive = std::get_if<DriveObject>(object);
  if (drive == nullptr) return FailWithErrno(-EINVAL);
  if (offset < 0) return FailWithErrno(-EINVAL);
  // Only the number is stored, and no descriptor is moved, since reads and writes pass explicit
  // offsets. A position past the end is accepted here and refused by the next transfer.
  drive->position = offset;
  if (newPosition != nullptr) *newPosition = offset;
  return Succeed();
}

bool LinuxPlatform::WithinDisk(const DriveObject& drive, int64_t end) const {
  uint64_t length = 0;
  // A disk that cannot say its length now fails the request itself.
  return ioctl(drive.fd, BLKGETSIZE64, &length) != 0 || static_cast<uint64_t>(end) <= length;
}

// Turns a refused write into the write-protect code only if sysfs says the disk is read-only; the
// same errno on a writable disk remains an ordinary refusal.
uint32_t LinuxPlatform::CodeOfFailedWrite(const DriveObject& drive, int negErrno) const {
  const bool refused = negErrno == -EROFS || negErrno == -EACCES || negErrno == -EPERM;
  if (refused && sysfs_.ReadOnly(drives_[drive.drive].name)) return ERROR_WRITE_PROTECT;
  return WindowsCodeForErrno(-negErrno, DriveGone(drive));
}

// Writes the whole block at the stored position or fails. The position and the written count
// change only on full success, so after a failure a caller can repeat the same block from the same
// place.
bool LinuxPlatform::WriteFile(Handle handle, const void* buffer, uint32_t size, uint32_t* written) {
  if (written != nullptr) *written = 0;
  Object* object = Find(handle);
  if (object == nullptr) return FailWithErrno(-EBADF);
  auto* drive = std::get_if<DriveObject>(object);
  if (drive == nullptr || !drive->writeAccess) return FailWithErrno(-EACCES);
  if (drive->writeProtected) return FailWithErrno(-EROFS);
  // Only a claimed disk is written: nobody else uses any part of it.
  if (drive->claimFd < 0) return FailWithCode(ERROR_ACCESS_DENIED, -EBUSY);
  if (size == 0) return Succeed();
  const int64_t begin = drive->position;
  const int64_t end = begin + size;
  // With 512-byte sectors a size of 4096 passes and 1000 does not; the starting position must meet
  // the same rule.
  if (begin % drive->sectorSize != 0 || size % drive->sectorSize != 0) return FailWithErrno(-EINVAL);
  if (!WithinDisk(*drive, end)) return FailWithErrno(-EINVAL);
  // Asked for each write, because a loop device can be detached while the claim keeps it open.
  if (LoopDetached(*drive)) return FailWithCode(ERROR_DEV_NOT_EXIST, -ENXIO);

  const auto* source = static_cast<const uint8_t*>(buffer);
  std::unique_ptr<uint8_t, AlignedFree> bounce;
  if (reinterpret_cast<std::uintptr_t>(source) % kDirectAlignment != 0) {
    // aligned_alloc wants a size that is a multiple of the alignment, so 4608 bytes become 8192.
    // Only the original size is copied and written.
    const std::size_t rounded = (size + kDirectAlignment - 1) / kDirectAlignment * kDirectAlignment;
    bounce.reset(static_cast<uint8_t*>(std::aligned_alloc(kDirectAlignment, rounded)));
    if (!bounce) return FailWithErrno(-ENOMEM);
    std::memcpy(bounce.get(), source, size);
    source = bounce.get();
  }
  uint32_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(drive->claimFd, source + done, size - done, begin + done);
    // A signal before any data moved is no failure; the same part is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A result of 0 sets no errno and would loop forever, so it is treated as a full disk.
      const int err = n < 0 ? -errno : -ENOSPC;
      // Data that reached the disk before the failure counts as a write, so the volume is not
      // remounted and the partition table is re-read.
      if (done > 0) CountWrite(drives_[drive->drive].dev);
      return FailWithCode(CodeOfFailedWrite(*drive, err), err);
    }
    done += static_cast<uint32_t>(n);
  }
  CountWrite(drives_[drive->drive].dev);
  drive->position = end;
  if (written != nullptr) *written = size;
  return Succeed();
}

// Reads at the stored position through a descriptor of its own, needs no claim and moves the
// position only on full success. Unlike WriteFile it has no bounce buffer, so the caller's buffer
// must itself lie on a 4096-byte boundary.
bool LinuxPlatform::ReadFile(Handle handle, void* buffer, uint32_t size, uint32_t* read) {
  if (read != nullptr) *read = 0;
  Object* object = Find(handle);
  if (object == nullptr) return FailWithErrno(-EBADF);
  auto* drive = std::get_if<DriveObject>(object);
  if (drive == nullptr) return FailWithErrno(-EACCES);
  const int64_t begin = drive->position;
  if (begin % drive->sectorSize != 0 || size % drive->sectorSize != 0 ||
      reinterpret_cast<std::uintptr_t>(buffer) % kDirectAlignment != 0) {
    return FailWithErrno(-EINVAL);
  }
  if (size == 0) return Succeed();
  if (!WithinDisk(*drive, begin + size)) return FailWithErrno(-EINVAL);
  const DriveEntry& entry = drives_[drive->drive];
  // Opened at the first read and kept until the handle closes. O_DIRECT makes the reads bypass the
  // page cache, so a check after writing sees what the disk holds.
  if (drive->readFd < 0) {
    const int fd = open(entry.devicePath.toLocal8Bit().constData(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (fd < 0) return FailOnDrive(*drive, -errno);
    // The path is opened again here, perhaps long after the handle, so the node is compared with
    // the listed device before any data is taken from it.
    if (!IsOpenOn(fd, entry.dev)) {
      close(fd);
      return FailWithErrno(-ENODEV, true);
    }
    drive->readFd = fd;
  }
  auto* target = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < size) {
    const ssize_t n = pread(drive->readFd, target + done, size - done, begin + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return FailOnDrive(*drive, n < 0 ? -errno : -ENOSPC);
    done += static_cast<uint32_t>(n);
  }
  drive->position = begin + size;
  if (read != nullptr) *read = size;
  return Succeed();
}

// Data can still wait in the page cache or the drive's cache after WriteFile returns, so a write
// is only known to have lasted once this succeeds. Late write errors are reported here and get the
// same codes as a failed write.
bool LinuxPlatform::FlushFileBuffers(Handle handle) {
  Object* object = Find(handle);
  if (object == nullptr) return FailWithErrno(-EBADF);
  auto* drive = std::get_if<DriveObject>(object);
  if (drive == nullptr || !drive->writeAccess) return FailWithErrno(-EACCES);
  // The descriptor that wrote, or the handle's own: either flushes the disk's cache.
  const int fd = drive->claimFd >= 0 ? drive->claimFd : drive->fd;
  if (fdatasync(fd) != 0) {
    const int err = -errno;
    return FailWithCode(CodeOfFailedWrite(*drive, err), err);
  }
  return Succeed();
}

// --- Process and system -----------------------------------------------------------

OsVersion LinuxPlatform::GetVersionEx() const {
  OsVersion version;
  version.platformId = 2;
  utsname names{};
  if (uname(&names) == 0) {
    // A release of "6.8.0-45-generic" gives 6, 8 and 0. The third number is optional, and a
    // missing group becomes 0.
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)\\.(\\d+)(?:\\.(\\d+))?"));
    const auto match = numbers.match(QString::fromLocal8Bit(names.release));
    version.majorVersion = match.captured(1).toUInt();
    version.minorVersion = match.captured(2).toUInt();
    version.buildNumber = match.captured(3).toUInt();
  }
  QFile osRelease(QStringLiteral("/etc/os-release"));
  if (osRelease.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : osRelease.readAll().split('\n')) {
      if (!line.startsWith("PRETTY_NAME=")) continue;
      QByteArray value = line.mid(12).trimmed();
      // Quotes are removed only as a matching pair, and the length test keeps a lone quote from
      // counting as both ends: "Some Linux 1" in quotes loses two characters.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
      }
      version.servicePack = QString::fromUtf8(value);
    }
  }
  return version;
}

// Answers yes for a 64-bit build, or for a 32-bit one on a machine whose name ends in 64, such as
// x86_64; a 32-bit build on i686 gives no.
Wow64Answer LinuxPlatform::IsWow64Process() const {
  utsname names{};
  const bool machine64 = uname(&names) == 0 && QByteArray(names.machine).endsWith("64");
  return (sizeof(void*) == 8 || machine64) ? Wow64Answer::Yes : Wow64Answer::No;
}

QString LinuxPlatform::ModuleFileName() const { return QFile::symLinkTarget(QStringLiteral("/proc/self/exe")); }

// Loads nothing: it succeeds when the block directory in sysfs and the mount table are readable,
// which the listing of disks and volumes depends on.
bool LinuxPlatform::LoadSetupLibrary() {
  return access((sysfs_.Root() + QStringLiteral("/block")).toLocal8Bit().constData(), R_OK) == 0 &&
         access("/proc/self/mountinfo", R_OK) == 0;
}

void LinuxPlatform::Sleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace bramlex::platform::linuxbackend
