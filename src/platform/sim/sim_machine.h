#pragma once
// A simulated machine behind the platform interface, for tests and
// demonstrations: drives that answer control codes from their facts, from
// scripted replies or from a handler; volumes with their drive and partition
// numbers; a content store per drive; write faults; drives that vanish.
// Everything the program asks of it is recorded, in order.
//
// Threads: the platform calls may come from several threads at once (one per
// disk of a batch); each call is made whole under one lock, except a drive's
// write delay and its write hook, which let the other drives go on meanwhile.
// The last error is kept per thread. The test's own reads and changes of the
// public members belong between runs.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/platform_backend.h"
#include "platform/sim/sim_disk_store.h"
#include "platform/win_structs.h"

namespace bramlex::platform::sim {

// A reply to one device-control request.
// For the SCSI pass-through (IOCTL_SCSI_PASS_THROUGH_DIRECT), `data` is the
// request block as it goes back, as long as the request, followed by the
// data-in phase, which goes to the request's data buffer (cut to its length).
struct IoctlReply {
  bool ok = true;
  uint32_t error = 0;                     // the last error when !ok (0 is a valid "failure without code")
  std::vector<uint8_t> data;              // copied to the output buffer, cut to its size
  std::optional<uint32_t> bytesReturned;  // default: the count of bytes copied
  static IoctlReply Fail(uint32_t code) { return IoctlReply{false, code, {}, std::nullopt}; }
};

// One device-control request as the program sent it.
struct IoctlRequest {
  QString path;  // the path the handle was opened with
  uint32_t code = 0;
  std::vector<uint8_t> input;
  uint32_t outSize = 0;
  // The handle holds the claim on the whole drive: a drive's own erase
  // changes the drive only under it, as the real machine has it.
  bool claimed = false;
  // A SCSI pass-through's data-out phase: the bytes of the request's data buffer.
  std::vector<uint8_t> transferOut;
};

// Consulted first for every request to a drive; nullopt leaves the request to
// the scripted replies and the defaults.
using IoctlHandler = std::function<std::optional<IoctlReply>(const IoctlRequest&)>;

struct WriteFault {
  int64_t begin = 0;  // a write that touches [begin, end) fails with `error`
  int64_t end = 0;
  uint32_t error = 0;
};

// Reads that touch [begin, end) take `delayMs` of the machine's time (its
// clock moves on as Sleep moves it; nothing waits): a slow region.
struct SlowRead {
  int64_t begin = 0;
  int64_t end = 0;
  uint32_t delayMs = 0;
};

// Writes that touch [begin, end) take `msPerMiB` of the machine's time for
// each MiB they write (its clock moves on; nothing waits): a region written
// slowly, at the same speed whatever the size of the writes.
struct SlowWrite {
  int64_t begin = 0;
  int64_t end = 0;
  uint32_t msPerMiB = 0;
};

// Bytes [begin, end) that a drive claims to write but never stores.
struct LostRange {
  int64_t begin = 0;
  int64_t end = 0;
};

// What the simulated S.M.A.R.T. driver says it can do: IDENTIFY of ATA and
// ATAPI devices and the S.M.A.R.T. commands.
inline constexpr uint32_t kSimSmartCapabilities = CAP_ATA_ID_CMD | CAP_ATAPI_ID_CMD | CAP_SMART_CMD;

struct SimDrive {
  uint32_t number = 0;  // N of \\.\PhysicalDriveN

  // Facts the default replies are built from.
  uint32_t bytesPerSector = 512;
  int64_t length = 0;  // bytes
  uint8_t busType = 11;
  uint32_t maxTransferLength = 131072;
  QByteArray vendor, product, revision, serial;  // descriptor strings, raw bytes
  bool removable = false;
  std::optional<uint8_t> ideDeviceMap;     // SMART_GET_VERSION's bIDEDeviceMap; none: refused
  std::optional<uint8_t> inquiryTargetId;  // IOCTL_SCSI_GET_INQUIRY_DATA's target; none: refused

  std::map<uint32_t, IoctlReply> replies;  // scripted replies by control code
  IoctlHandler handler;

  uint32_t openError = 0;           // every open fails with this code
  uint32_t exclusiveOpenError = 0;  // opening for writing fails with this code
  std::vector<WriteFault> writeFaults;
  std::vector<SlowRead> slowReads;       // reads touching these bytes take longer
  std::vector<SlowWrite> slowWrites;     // writes touching these bytes take longer
  std::vector<LostRange> lostWrites;     // writes there succeed and store nothing
  std::vector<WriteFault> readFaults;    // a read that touches [begin, end) fails with `error`
  std::set<int64_t> failingSeeks;        // positioning to these offsets fails
  std::optional<int> vanishAfterWrites;  // the drive is gone after this many writes (0: before the first)
  uint32_t vanishedError = 55;           // what writes to a vanished drive fail with
  uint32_t flushError = 0;               // flushing the drive's cache fails with this code
  uint32_t claimError = 0;    // claiming the whole drive for a run (FSCTL_LOCK_VOLUME on it) fails with this code
  uint32_t writeDelayMs = 0;  // every write takes this long (a slow device)
  uint32_t readDelayMs = 0;   // every read takes this long
  // The kernel's read-only flag: IOCTL_DISK_IS_WRITABLE, the claim and every write fail with ERROR_WRITE_PROTECT.
  bool writeProtected = false;
  // What the drive's temperature sensor reads (StorageDeviceTemperatureProperty), °C; none: no sensor.
  std::optional<int16_t> sensorTemperature;
  // What holds parts of it that are no volume: while anything does, the claim fails with ERROR_ACCESS_DENIED.
  std::vector<DriveHolder> holders;
  // Asked before every read and write: an error code refuses it (a drive
  // busy with its own erase); 0 lets it through.
  std::function<uint32_t()> accessError;
  // Takes the drive's power away and gives it back (a drive that can erase itself only).
  std::function<void()> powerCycle;
  // The ATA user password the drive holds (32 bytes); none while security is disabled.
  std::function<std::optional<QByteArray>()> userPassword;

  // Called as a write to the drive begins (with its offset) and as a flush
  // begins, on the thread that makes the request; a test may hold the
  // request there.
  std::function<void(int64_t offset)> onWrite;
  std::function<void()> onFlush;

  uint8_t fillByte = 0xA5;  // content of bytes never written

  // Where the drive lives among the system's names; the system path defaults
  // to "/dev/simN", which no real machine has.
  QString systemPath;
  QString stableName;

  // State.
  DiskStore content;
  bool gone = false;
  int writeCount = 0;
  Handle claimedBy = kInvalidHandle;  // the handle holding the claim on the whole drive
};

struct SimVolume {
  QString name;                         // "C:"; the drive strings list it as name + "\"
  uint32_t openError = 0;               // opening fails with this code
  uint32_t accessOpenError = 0;         // opening for reading or writing fails with this code; asking its numbers works
  std::optional<uint32_t> numberError;  // IOCTL_STORAGE_GET_DEVICE_NUMBER fails with this code
  uint32_t deviceType = 7;
  uint32_t deviceNumber = 0;
  uint32_t partitionNumber = 1;
  uint32_t lockError = 0;      // FSCTL_LOCK_VOLUME fails with this code
  uint32_t dismountError = 0;  // FSCTL_DISMOUNT_VOLUME fails with this code
  QString mountPoint;          // where it is mounted, as a failed remount names it
  uint32_t remountError = 0;   // closing it after a dismount cannot mount it again: fails with this code
  // Who keeps it busy: while someone does, locking it fails with ERROR_ACCESS_DENIED.
  std::vector<VolumeUser> users;

  // State. A locked or dismounted volume is out of use: its drive can be
  // claimed. Closing the handle puts it back in use unless its drive was
  // written meanwhile (or the remount fails).
  bool locked = false;
  bool dismounted = false;
  int writesWhenTaken = 0;  // the drive's write count when the volume was taken out of use
};

struct WriteRecord {
  uint32_t drive = 0;
  int64_t offset = 0;
  uint32_t size = 0;
  bool ok = false;
};

class SimMachine final : public PlatformBackend {
 public:
  SimMachine();

  // The machine.
  std::vector<SimDrive> drives;
  std::vector<SimVolume> volumes;
  OsVersion version{2, 6, 1, 7601, QStringLiteral("Service Pack 1")};
  Wow64Answer wow64 = Wow64Answer::Yes;
  QString moduleFileName = QStringLiteral("C:\\Program Files\\Bramlex\\bramlex.exe");
  bool setupLibraryPresent = true;
  bool driveStringsFail = false;
  QStringList bootMediaLeftOut;          // system paths of the drives the fixture's kernel command line left out
  std::map<uint32_t, QString> messages;  // system texts by error code

  SimDrive& AddDrive(uint32_t number, int64_t length, uint32_t bytesPerSector = 512);
  SimVolume& AddVolume(const QString& name, uint32_t driveNumber, uint32_t partitionNumber);
  SimDrive* Drive(uint32_t number);
  // A disk plugged in (numbered as no drive of the machine was before) or
  // pulled out while the program runs, as the next RefreshDrives tells. A
  // pulled drive is gone: its requests fail with its vanishedError. The drive
  // PlugIn returns is set up before the program asks it (as AddDrive's is).
  SimDrive& PlugIn(uint32_t number, int64_t length, uint32_t bytesPerSector = 512);
  void Unplug(uint32_t number);

  // What the program did, in order.
  std::vector<IoctlRequest> requests;
  std::vector<WriteRecord> writes;
  int flushes = 0;     // successful flushes of any drive
  QStringList events;  // "open <path>", "close <path>", "lock <volume>", "dismount <volume>", ...
  std::vector<uint32_t> sleeps;
  // Called as every request of a drive or volume, every look at the drive
  // strings and every Sleep begins, on the thread that makes it, with the
  // call's name ("DeviceIoControl", "Sleep", ...).
  std::function<void(const char* call)> onRequest;
  // The machine's time: Sleep and slow reads move it on, and nothing else
  // does, so that a simulated drive's erase makes progress exactly as the
  // program waits.
  int64_t clockMs = 0;
  int OpenHandleCount() const;
  std::vector<IoctlRequest> RequestsWithCode(uint32_t code) const;

  // The medium of a drive as its writes and reads reach it (WriteFile,
  // ReadFile, a simulated SCSI disk's WRITE (16) and READ (16)), with the
  // machine's lock held: the drive's faults, lost writes and state apply, and
  // each write is recorded. Nullopt when done, else the error code of the
  // refusal (0: a failure without a code). `claimed`:
  // the writer holds the drive's claim; `blockDevice`: the request comes
  // through the block device, which carries no blocks of 520 or 528 bytes.
  std::optional<uint32_t> WriteMedium(SimDrive& drive, int64_t offset, const uint8_t* data, int64_t size, bool claimed,
                                      bool blockDevice);
  std::optional<uint32_t> ReadMedium(SimDrive& drive, int64_t offset, uint8_t* data, int64_t size, bool blockDevice);

  // Platform.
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
  // Its `users`; a volume that only refuses the lock as busy (lockError 5 or 32) has one user without a name.
  std::vector<VolumeUser> VolumeUsers(const QString& volumePath) const override;
  // Its `holders`.
  std::vector<DriveHolder> DriveHolders(const QString& drivePath) const override;
  void Sleep(uint32_t milliseconds) override;
  bool RefreshDrives() override;

  // StartupSystem.
  OsVersion GetVersionEx() const override { return version; }
  Wow64Answer IsWow64Process() const override { return wow64; }
  QString ModuleFileName() const override { return moduleFileName; }
  bool LoadSetupLibrary() override { return setupLibraryPresent; }
  QStringList BootMediaLeftOut() const override { return bootMediaLeftOut; }

 private:
  struct OpenObject {
    QString path;
    int drive = -1;   // index into drives, or -1
    int volume = -1;  // index into volumes, or -1
    uint32_t access = 0;
    int64_t position = 0;
  };
  bool Fail(uint32_t code);
  static void StoreWrite(SimDrive& drive, int64_t offset, const uint8_t* data, int64_t size);
  OpenObject* Lookup(Handle handle);
  std::optional<IoctlReply> DefaultDriveReply(const SimDrive& drive, const IoctlRequest& request);
  std::optional<IoctlReply> VolumeReply(SimVolume& volume, const IoctlRequest& request);
  std::optional<IoctlReply> ClaimReply(SimDrive& drive, Handle handle, const OpenObject& object,
                                       const IoctlRequest& request);
  bool VolumeInUse(uint32_t driveNumber) const;
  void TakeOutOfUse(SimVolume& volume);
  void Release(SimDrive& drive, Handle handle);

  std::map<Handle, OpenObject> handles_;
  Handle nextHandle_ = 0x100;
  mutable std::recursive_mutex mutex_;
  bool drivesChanged_ = false;  // a drive was plugged in or pulled out since RefreshDrives last looked
  std::vector<UnrestoredMount> unrestored_;
};

}  // namespace bramlex::platform::sim
