#pragma once
// The platform layer on Linux, for real disks. Drive N of \\.\PhysicalDriveN
// is the N-th whole disk of the machine (or of the BRAMLEX_DRIVES list); a
// volume is a block device that carries a mounted file system, named by its
// kernel name (\\.\sda1). Every answer comes from the kernel: sysfs, block
// device ioctls, /proc/self/mountinfo and SG_IO.
//
// Writing: a disk is written only under a claim on the whole disk (an
// exclusive open and flock, see disk_claim.h), which FSCTL_LOCK_VOLUME on the
// drive's handle takes once its volumes are out of use, and which
// FSCTL_UNLOCK_VOLUME, the re-reading of the disk's properties or closing the
// handle give up. The claim is refused while anyone else uses any part of the
// disk; a write without it fails with ERROR_ACCESS_DENIED and writes nothing.
// Opening a drive without sharing fails with ERROR_SHARING_VIOLATION while
// someone else holds the disk as a whole.
//
// Threads: the calls may come from several threads at once, each working on
// handles of its own (one thread per disk of a batch); the last error is kept
// per thread, as the system's own is.

#include <QString>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <sys/types.h>
#include <utility>
#include <variant>
#include <vector>

#include "platform/linux/ata_pass_through.h"
#include "platform/linux/drive_list.h"
#include "platform/linux/last_error.h"
#include "platform/linux/mount_table.h"
#include "platform/linux/sysfs_block.h"
#include "platform/platform_backend.h"
#include "platform/win_structs.h"

namespace bramlex::platform::linuxbackend {

class LinuxPlatform final : public PlatformBackend {
 public:
  // `driveList`: the BRAMLEX_DRIVES value, or nullopt for every disk of the machine.
  explicit LinuxPlatform(const std::optional<QString>& driveList, SysfsBlock sysfs = SysfsBlock());
  // Reads BRAMLEX_DRIVES.
  LinuxPlatform();
  ~LinuxPlatform() override;
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  const DriveNumbers& Drives() const { return drives_; }

  Handle CreateFile(const QString& path, uint32_t access, uint32_t shareMode) override;
  bool CloseHandle(Handle handle) override;
  bool DeviceIoControl(Handle handle, uint32_t controlCode, const void* in, uint32_t inSize, void* out,
                       uint32_t outSize, uint32_t* bytesReturned) override;
  bool SetFilePointerEx(Handle handle, int64_t offset, int64_t* newPosition) override;
  bool WriteFile(Handle handle, const void* buffer, uint32_t size, uint32_t* written) override;
  bool ReadFile(Handle handle, void* buffer, uint32_t size, uint32_t* read) override;
  bool FlushFileBuffers(Handle handle) override;
  uint32_t GetLastError() const override;
  QString FormatMessage(uint32_t code) const override;
  uint32_t GetLogicalDriveStrings(uint32_t capacity, char16_t* buffer) override;
  DriveLocation LocateDrive(uint32_t driveNumber) const override;
  std::vector<UnrestoredMount> UnrestoredMounts() const override;
  std::vector<VolumeUser> VolumeUsers(const QString& volumePath) const override;
  std::vector<DriveHolder> DriveHolders(const QString& drivePath) const override;
  void Sleep(uint32_t milliseconds) override;
  // A new look at /sys/block (or at the BRAMLEX_DRIVES paths); see drive_list.h.
  bool RefreshDrives() override;

  // StartupSystem.
  OsVersion GetVersionEx() const override;
  Wow64Answer IsWow64Process() const override;
  QString ModuleFileName() const override;
  bool LoadSetupLibrary() override;
  QStringList BootMediaLeftOut() const override { return bootMediaLeftOut_; }

  // The names of the volumes now, in the order the volume list gives them.
  QStringList VolumeNames() const;

 private:
  struct DriveObject {
    std::size_t drive = 0;  // index into drives_
    int fd = -1;            // for requests
    bool writeAccess = false;
    bool writeProtected = false;
    uint32_t sectorSize = 512;
    int64_t position = 0;
    int claimFd = -1;  // the claim on the whole disk (O_EXCL, O_DIRECT, flock); every write goes through it
    int readFd = -1;   // O_DIRECT, opened at the first read
    bool isLoop = false;
    bool autoclearAtOpen = false;
    uint64_t writesAtRescan = 0;  // the disk's write count when its table was last re-read
    // A SCSI disk whose blocks the kernel's disk driver does not carry (it
    // says 0 bytes): its size from READ CAPACITY (16), its blocks through
    // READ (16) and WRITE (16) (scsi_commands.h).
    uint32_t blockIoSize = 0;
    uint64_t blockIoBlocks = 0;
  };
  struct VolumeObject {
    QString name;
    dev_t dev = 0;
    QString node;
    dev_t wholeDev = 0;
    bool unmounting = false;  // the volume was locked or dismounted through this handle
    uint64_t writesAtUnmount = 0;
    std::vector<SavedMount> saved;
  };
  using Object = std::variant<DriveObject, VolumeObject>;

  // Inside the backend a failure travels as -errno; here it becomes the
  // Windows code, kept with the errno for its text. Both return false.
  bool FailWithErrno(int negErrno, bool deviceGone = false);
  // A call on `drive` failed with `negErrno`, taken before anything else can
  // change errno; whether the disk is gone is asked afterwards.
  bool FailOnDrive(const DriveObject& drive, int negErrno);
  bool FailWithCode(uint32_t code, int negErrno);
  bool Succeed();

  Handle OpenDrive(std::size_t number, uint32_t access, uint32_t shareMode);
  Handle OpenVolume(const QString& name);
  Handle Keep(Object object);
  // The object of an open handle, nullptr when there is none. The object stays
  // where it is until its handle is closed.
  Object* Find(Handle handle);
  uint64_t WritesTo(dev_t disk);
  void CountWrite(dev_t disk);

  bool DriveRequest(DriveObject& drive, uint32_t code, const uint8_t* in, uint32_t inSize, uint8_t* out,
                    uint32_t outSize, uint32_t* returned);
  bool VolumeRequest(VolumeObject& volume, uint32_t code, uint8_t* out, uint32_t outSize, uint32_t* returned);
  bool AtaCommand(DriveObject& drive, uint32_t code, const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize,
                  uint32_t* returned);
  bool NvmeQuery(DriveObject& drive, const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize,
                 uint32_t* returned);
  bool NvmeProtocolCommand(DriveObject& drive, const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize,
                           uint32_t* returned);
  bool SmartReturnStatus(DriveObject& drive, const SENDCMDINPARAMS& params, uint8_t* out, uint32_t outSize,
                         uint32_t* returned);
  bool AtaRegisterRequest(DriveObject& drive, const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize,
                          uint32_t* returned);
  bool MiniportIdentify(DriveObject& drive, const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize,
                        uint32_t* returned);
  // The drive's own erase (linux_platform_erase.cpp): only on a disk claimed for the run.
  bool NvmeEraseRequest(DriveObject& drive, uint32_t code, const uint8_t* in, uint32_t inSize, uint8_t* out,
                        uint32_t outSize, uint32_t* returned);
  bool NvmeEraseQuery(DriveObject& drive, const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize,
                      uint32_t* returned);
  // Nullopt when the request is no erase command; else the request's result.
  std::optional<bool> AtaEraseRequest(DriveObject& drive, const uint8_t* in, uint32_t inSize, uint8_t* out,
                                      uint32_t outSize, uint32_t* returned);
  // The SCSI pass-through (linux_platform_scsi.cpp): SG_IO, only the commands of
  // the allow-list (scsi_commands.h), those that change the medium only on a claimed disk.
  bool ScsiPassThrough(DriveObject& drive, const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize,
                       uint32_t* returned);
  // Asks READ CAPACITY (16) of a SCSI disk the kernel gives no size.
  void LearnBlockIoSize(DriveObject& drive);
  bool UpdateProperties(DriveObject& drive);
  bool TakesAtaCommands(const DriveObject& drive);
  // The drive's bridge refused ATA PASS-THROUGH (16) and took the 12-byte form.
  bool ShortFormOnly(const DriveObject& drive);
  // An ATA command in the 16-byte form, again in the 12-byte one where the bridge refuses the long form.
  AtaOutcome SendAtaWithFallback(const DriveObject& drive, const IDEREGS& registers, AtaProtocol protocol,
                                 std::span<uint8_t> data, unsigned timeoutMs);
  bool DriveGone(const DriveObject& drive) const;
  // A loop device detached while it is open keeps taking writes until its
  // last user lets go; one question to the loop driver tells it has left.
  bool LoopDetached(const DriveObject& drive) const;
  // False when [.., end) runs past the end of the disk: such a request is
  // refused whole, before any of it is written or read, as a raw disk refuses it.
  bool WithinDisk(const DriveObject& drive, int64_t end) const;
  // The Windows code for a write or flush that failed with -errno, asking the
  // kernel about the disk only now that something went wrong.
  uint32_t CodeOfFailedWrite(const DriveObject& drive, int negErrno) const;
  bool WriteProtected(const DriveObject& drive) const;
  bool ClaimDisk(DriveObject& drive);
  void ReleaseClaim(DriveObject& drive);
  // False when a volume's mount points could not all be mounted again (they are in unrestored_).
  bool CloseObject(Object& object);

  std::optional<std::size_t> DriveOfDevice(dev_t dev) const;
  struct VolumeNumber {
    uint32_t type = 0, drive = 0, partition = 0;
  };
  std::optional<VolumeNumber> NumberOfVolume(const QString& name, dev_t dev) const;

  // The disks of a look at the machine now, with their sizes.
  std::vector<std::pair<DriveEntry, QString>> DisksNow() const;

  SysfsBlock sysfs_;
  std::optional<QString> driveList_;
  QStringList bootMediaLeftOut_;  // filled while drives_ is made
  DriveNumbers drives_;           // only added to, by RefreshDrives
  // Guards what follows; held by RefreshDrives.
  std::mutex refreshMutex_;
  std::vector<std::pair<DriveEntry, QString>> lastLook_;  // the disks of the latest look, with their sizes
  std::vector<DriveEntry> bootMediaSeen_;                 // disks plugged in that are a boot medium: never numbered
  // Guards what follows; held only around the look-ups and updates, never
  // while a device is asked or written.
  mutable std::mutex mutex_;
  std::map<std::size_t, bool> ataCapable_;  // by drive index, once asked
  std::set<std::size_t> shortFormOnly_;     // drives behind a bridge that refuses ATA PASS-THROUGH (16)
  std::map<dev_t, uint64_t> writesToDisk_;  // successful writes by whole-disk number
  std::map<Handle, Object> handles_;
  Handle nextHandle_ = 0x100;
  LastError lastError_;
  std::vector<UnrestoredMount> unrestored_;  // what the latest close of a volume could not mount again
};

}  // namespace bramlex::platform::linuxbackend
