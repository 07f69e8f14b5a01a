#pragma once
// The operating-system layer. Every request that the program makes of the
// machine goes through this interface; it has the shape of the Windows calls
// the program was designed around (open, close, device control, position,
// write, last error), so that the device code reads buffer for buffer the same
// on every backend. Backends: sim/ (a simulated machine) and linux/ (real
// disks); the calls only the start-up makes are in startup_system.h.
//
// What the control codes do. "Fails X": the call returns false with last
// error X. A code on a kind of handle not listed for it, and any code not
// listed, fails ERROR_INVALID_FUNCTION on both backends. In the simulated
// machine a drive that has gone fails every request ERROR_DEV_NOT_EXIST, and a
// test's handler or scripted reply answers a drive's request before the
// defaults below (the claim of FSCTL_LOCK_VOLUME, FSCTL_UNLOCK_VOLUME and
// IOCTL_DISK_UPDATE_PROPERTIES excepted); the simulated ATA and NVMe drives
// hold the erase to the claim themselves, as the table says.
//
//   Code          Simulated machine (sim/)                          Linux (linux/)
//     handle
//   ------------  ------------------------------------------------  ------------------------------------------------
//   IOCTL_DISK_GET_DRIVE_GEOMETRY, IOCTL_DISK_GET_LENGTH_INFO (the probe)
//     drive       from the drive's facts; a short buffer gets the   from BLKSSZGET, BLKGETSIZE64 and sysfs; a short
//                 reply cut to it                                   buffer fails ERROR_INSUFFICIENT_BUFFER; a SCSI
//                                                                   disk the kernel gives 0 bytes (520- or 528-byte
//                                                                   blocks): from READ CAPACITY (16), asked at open;
//                                                                   once a READ CAPACITY (16) through the pass-
//                                                                   through says a size the kernel carries (after a
//                                                                   format to 512), the kernel rescans the disk
//   IOCTL_STORAGE_QUERY_PROPERTY (the probe, the NVMe layer)
//     drive       standard queries: the device descriptor from the  standard queries: from sysfs (a libata disk adds
//                 facts, the adapter descriptor; protocol-specific  HDIO_GET_IDENTITY's strings); protocol-specific
//                 NVMe queries: a simulated NVMe drive              NVMe queries: admin commands, on NVMe disks only
//   IOCTL_STORAGE_GET_DEVICE_NUMBER (the volume map)
//     drive       fails ERROR_INVALID_FUNCTION                      {FILE_DEVICE_DISK, N, 0}; the program never asks
//     volume      the volume's numbers as the fixture gives them    {FILE_DEVICE_DISK, drive, partition} for a
//                                                                   partition of a listed disk, partition 0 for a
//                                                                   file system on the whole disk;
//                                                                   {FILE_DEVICE_CD_ROM, N of srN, 0} for an optical
//                                                                   drive
//   IOCTL_SCSI_GET_INQUIRY_DATA (the probe)
//     drive       one bus with the facts' target id; without one    a disk that takes ATA commands: one bus, one
//                 fails ERROR_INVALID_FUNCTION                      unit with its SCSI address and sysfs's INQUIRY
//                                                                   data
//   SMART_GET_VERSION (the probe, the ATA layer)
//     drive       a simulated ATA drive, else the facts' device     a disk that takes ATA commands (libata, or a
//                 map; without either ERROR_INVALID_FUNCTION        bridge that answers CHECK POWER MODE through ATA
//                                                                   PASS-THROUGH, asked once): its device map bit
//   SMART_RCV_DRIVE_DATA, SMART_SEND_DRIVE_COMMAND, IOCTL_SCSI_MINIPORT (IDENTIFY) (the ATA layer)
//     drive       a simulated ATA drive                             a SCSI disk: SG_IO ATA PASS-THROUGH (16), (12)
//                                                                   where a bridge refuses (16); the miniport
//                                                                   IDENTIFY by HDIO_DRIVE_CMD on libata, by ATA
//                                                                   PASS-THROUGH (12) on a bridge
//   IOCTL_ATA_PASS_THROUGH (the ATA layer's register questions, the drive's erase)
//     drive       a simulated ATA drive and its erase               a disk that takes ATA commands: register
//                                                                   questions without data, and the erase commands
//                                                                   of the allow-list (erase_requests.h)
//                 on both: the SANITIZE and SECURITY commands that change the drive (all but SANITIZE STATUS EXT,
//                 erase_claim.h) only under this handle's claim, else ERROR_ACCESS_DENIED; a disk that takes no
//                 ATA commands fails them ERROR_INVALID_FUNCTION, claimed or not
//   IOCTL_STORAGE_PROTOCOL_COMMAND, IOCTL_STORAGE_REINITIALIZE_MEDIA (NVMe self-test, Sanitize, Format NVM)
//     drive       a simulated NVMe drive: the self-test, Sanitize   NVMe disks only: the self-test; Sanitize and
//                 and Format NVM                                    Format NVM of the allow-list
//                 on both: Sanitize and Format NVM only under this handle's claim, else ERROR_ACCESS_DENIED; a
//                 disk that takes neither fails them ERROR_INVALID_FUNCTION, claimed or not
//   IOCTL_SCSI_PASS_THROUGH_DIRECT (the SCSI layer: identity, health, self-tests, the drive's erase)
//     drive       a simulated SCSI disk (sim_scsi_drive.h): the     a SCSI disk (sd): SG_IO, for the command blocks
//                 commands of the allow-list (scsi_commands.h) as   of the allow-list (scsi_commands.h) only, with
//                 a disk answers them; any other command ends with  their direction, length and parameter list;
//                 ILLEGAL REQUEST                                   anything else fails ERROR_INVALID_PARAMETER
//                 on both: the call succeeds when the command reached the drive, whatever its SCSI status, which
//                 comes back in the request with the sense data; SANITIZE, FORMAT UNIT, MODE SELECT and WRITE (16)
//                 only under this handle's claim, else ERROR_ACCESS_DENIED; READ (16) and WRITE (16) only on a disk
//                 of 520- or 528-byte blocks (any block size no power of two), with a buffer of exactly their
//                 blocks (else ERROR_INVALID_PARAMETER; a block size the block device carries: not a command of
//                 the list, but READ (16) of one block, unclaimed, for the sense of a sector that could not be
//                 read), their failures as MEDIUM ERROR; a disk that takes no SCSI commands (a loop device,
//                 NVMe, a drive without a simulated SCSI disk) fails ERROR_INVALID_FUNCTION, claimed or not
//   IOCTL_DISK_UPDATE_PROPERTIES (the end of a format or erase run)
//     drive       records "update properties", gives up this        re-reads the partition table (BLKRRPART) when
//                 handle's claim, succeeds                          this program wrote the disk since it was last
//                                                                   read, and gives up this handle's claim; a failed
//                                                                   re-reading fails it, the claim goes all the same
//   FSCTL_LOCK_VOLUME (the format preparation on volumes; a run's claim on its drive)
//     drive       claims the whole drive for this handle; fails     claims the whole disk for this handle (exclusive
//                 the fixture's claim error                         open and flock, disk_claim.h); fails
//                                                                   ERROR_ACCESS_DENIED while anyone else uses any
//                                                                   part of the disk (a held partition, another
//                                                                   program), ERROR_WRITE_PROTECT on a read-only disk
//                 on both: fails ERROR_ACCESS_DENIED without write access, while another handle holds the claim,
//                 and while a volume of the disk is mounted (not taken out of use by the volume codes below, or
//                 mounted again as its handle closed); claiming again through the handle that holds the claim
//                 succeeds and changes nothing
//     volume      takes the volume out of use: marks it locked (or  takes the volume out of use: unmounts every
//                 fails the fixture's lock error); it stays listed  mount point of its file system, innermost first,
//                                                                   never lazily, and keeps them for the close;
//                                                                   fails with the unmount's error (a busy file
//                                                                   system), or ERROR_NOT_READY while something else
//                                                                   still holds the device (swap, dm, md, another
//                                                                   namespace)
//   FSCTL_DISMOUNT_VOLUME (the format preparation)
//     volume      takes the volume out of use: marks it dismounted  as FSCTL_LOCK_VOLUME
//                 (or fails the fixture's dismount error)
//   FSCTL_UNLOCK_VOLUME (the batch's trial claim)
//     drive       on both: gives up this handle's claim, if it holds one, and succeeds
//   FSCTL_ALLOW_EXTENDED_DASD_IO (the format preparation, which ignores the answer)
//     drive       fails ERROR_INVALID_FUNCTION                      succeeds, does nothing
//     volume      on both: succeeds, does nothing
//
// The other calls where the backends differ:
//   CreateFile    drive N: the fixture's drive N; a volume: its     drive N: the N-th whole disk (natural order) or
//                 name ("E:")                                       of BRAMLEX_DRIVES; a volume: the kernel name
//                                                                   ("sdb1") of a mounted file system of a listed
//                                                                   disk
//                 on both: without sharing, ERROR_SHARING_VIOLATION while someone else holds the disk as a whole
//   WriteFile     on both: only under this handle's claim, else fails ERROR_ACCESS_DENIED and writes nothing
//   WriteFile, ReadFile
//                 on both: a disk of 520- or 528-byte blocks is no block device the system carries: both fail
//                 ERROR_INVALID_PARAMETER (its blocks go through the SCSI pass-through)
//   CloseHandle   drive: gives up its claim; volume: back in use    drive: gives up its claim; volume: mounts what
//                 (unlocked, mounted) unless its drive was written  it took away again, as it was, unless the disk
//                 since it was taken; a dismounted volume with the  was written since; a mount point that does not
//                 fixture's remount error fails the close and is    come back fails the close and is unrestored
//                 unrestored
//   DriveHolders  drive N: the fixture's holders of drive N; the    drive N: for each partition not mounted here and
//                 claim fails ERROR_ACCESS_DENIED while there is    the disk itself: the devices built on it (sysfs
//                 one                                               holders: md, dm), swap on it (/proc/swaps), else
//                                                                   an exclusive opener (a test open with O_EXCL,
//                                                                   closed at once); the loop devices over the disk
//   LocateDrive   "/dev/simN", or the fixture's names               "/dev/<name>" and its /dev/disk/by-id name
//   FormatMessage the texts of a Russian Windows, by code           the C library's text of the errno the failure
//                                                                   came from (error_codes.h)

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace bramlex::platform {

using Handle = std::intptr_t;
inline constexpr Handle kInvalidHandle = -1;

// Access rights of CreateFile.
inline constexpr uint32_t kAccessNone = 0;
inline constexpr uint32_t kGenericRead = 0x80000000u;
inline constexpr uint32_t kGenericWrite = 0x40000000u;
inline constexpr uint32_t kGenericReadWrite = kGenericRead | kGenericWrite;

// Share mode of CreateFile.
inline constexpr uint32_t kShareNone = 0;
inline constexpr uint32_t kShareRead = 1;
inline constexpr uint32_t kShareWrite = 2;
inline constexpr uint32_t kShareReadWrite = kShareRead | kShareWrite;

// Where a drive lives among the system's own device names, so that the user
// can tell one disk from another.
struct DriveLocation {
  QString systemPath;  // the kernel's node ("/dev/sdb"); empty when the number stands for no disk
  QString stableName;  // a name that survives re-plugging ("/dev/disk/by-id/..."); empty when none

  bool operator==(const DriveLocation&) const = default;
};

// A mount point of a volume that closing the volume's handle could not
// bring back after the volume had been locked and dismounted.
struct UnrestoredMount {
  QString volume;      // the volume's name, as in "\\.\<volume>"
  QString mountPoint;  // where it was mounted
  QString reason;      // the system's text for the failure
};

// One user of a volume, as the system's list of a volume's users names it
// (the Restart Manager's RM_PROCESS_INFO on Windows): a process, or with
// processId 0 the system itself (swap on the volume, a loop device over a
// file of it, a mount on top of it).
struct VolumeUser {
  uint32_t processId = 0;
  QString name;  // the program ("sleep"), or the system's user ("swap"); may be empty
  QString use;   // what of the volume it holds ("/mnt/data/held.txt"); may be empty
};

// What holds a part of a drive that is no mounted volume (or the drive as a
// whole), as the system's list of a drive's holders names it.
struct DriveHolder {
  enum class Kind {
    Swap,       // swap is on it
    Stacked,    // a device is built on it (md, device-mapper: LVM, dm-crypt; a loop device)
    Exclusive,  // another program holds it exclusively, or it is mounted in another mount namespace
  };
  QString part;             // the partition's name ("sdb2"), or the drive's own ("sdb")
  bool wholeDrive = false;  // it is the drive as a whole, not a partition
  Kind kind = Kind::Exclusive;
  QString holder;  // Stacked: the device ("md0", "dm-0 (vg-data)"); else empty

  bool operator==(const DriveHolder&) const = default;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Devices and files ---------------------------------------------------
  // Opens "\\.\PhysicalDriveN" or "\\.\<volume>" (OPEN_EXISTING, no flags).
  // Returns kInvalidHandle and sets the last error on failure; sets the last
  // error to 0 on success.
  virtual Handle CreateFile(const QString& path, uint32_t access, uint32_t shareMode) = 0;
  // Closing a locked or dismounted volume mounts it again as it was, unless
  // the disk was written meanwhile; when that fails, CloseHandle returns false
  // with the last error set, and UnrestoredMounts() names what stayed away.
  virtual bool CloseHandle(Handle handle) = 0;
  // The mount points the latest CloseHandle of a volume could not mount again.
  virtual std::vector<UnrestoredMount> UnrestoredMounts() const { return {}; }
  // Who keeps the volume "\\.\<volume>" busy now, found without taking it
  // out of use: while the list is not empty, locking or dismounting it fails.
  virtual std::vector<VolumeUser> VolumeUsers(const QString& volumePath) const = 0;
  // Who holds the parts of the drive "\\.\PhysicalDriveN" that are no
  // mounted volume, the drive as a whole included, found without taking or
  // writing anything: while the list is not empty, claiming the drive fails.
  virtual std::vector<DriveHolder> DriveHolders(const QString& drivePath) const = 0;

  // Synchronous device control. `bytesReturned` receives the count of bytes
  // the driver placed in `out` (0 on failure). On failure the last error is set.
  virtual bool DeviceIoControl(Handle handle, uint32_t controlCode, const void* in, uint32_t inSize, void* out,
                               uint32_t outSize, uint32_t* bytesReturned) = 0;

  // SetFilePointerEx with FILE_BEGIN.
  virtual bool SetFilePointerEx(Handle handle, int64_t offset, int64_t* newPosition) = 0;

  // Synchronous write at the handle's file position, which advances by the
  // count written. The buffer the format engine passes is aligned to 4096 bytes.
  virtual bool WriteFile(Handle handle, const void* buffer, uint32_t size, uint32_t* written) = 0;

  // Synchronous read at the handle's file position, which advances by the
  // count read. The buffer is aligned to 4096 bytes; offset and size are whole sectors.
  virtual bool ReadFile(Handle handle, void* buffer, uint32_t size, uint32_t* read) = 0;

  // FlushFileBuffers: what was written through the handle is on the medium
  // when this returns true (the device's write cache included).
  virtual bool FlushFileBuffers(Handle handle) = 0;

  // The Windows error code of the latest failed call (ERROR_* numbers, see win_errors.h).
  virtual uint32_t GetLastError() const = 0;

  // The system's text for an error code (FormatMessage); empty when there is none.
  virtual QString FormatMessage(uint32_t code) const = 0;

  // GetLogicalDriveStringsW: writes the volume roots ("C:\", a null, "D:\", a
  // null, ..., a final null) into `buffer` of `capacity` characters. Returns
  // the length written without the final null, 0 on failure, or the length
  // needed when it is `capacity` or more (nothing is written then).
  virtual uint32_t GetLogicalDriveStrings(uint32_t capacity, char16_t* buffer) = 0;

  // Where drive N of \\.\PhysicalDriveN lives; both texts empty when nothing does.
  virtual DriveLocation LocateDrive(uint32_t driveNumber) const = 0;

  // --- Disks coming and going ----------------------------------------------
  // Looks at the machine's disks again. A disk plugged in since gets a drive
  // number no disk had before; one that left keeps its number, whose opening
  // now fails: a number means the same disk for as long as the program runs.
  // True when a disk came or went since the previous look (or the start).
  virtual bool RefreshDrives() { return false; }

  // --- Time ----------------------------------------------------------------
  // Waits. Asked by the start-up and by the erase's follow loop; the simulated
  // machine's clock moves only through it.
  virtual void Sleep(uint32_t milliseconds) = 0;
};

}  // namespace bramlex::platform
