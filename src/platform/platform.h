#pragma once
// The operating-system layer. Every request that the program makes of the
// machine goes through this interface; it has the shape of the Windows calls
// the program was designed around (open, close, device control, position,
// write, last error), so that the device code reads buffer for buffer the same
// on every backend. Backends: sim/ (a simulated machine) and linux/ (real disks).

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

// OSVERSIONINFOW, the parts the program reads.
struct OsVersion {
  uint32_t platformId = 0;  // 2 = the NT family (every backend of ours answers 2)
  uint32_t majorVersion = 0;
  uint32_t minorVersion = 0;
  uint32_t buildNumber = 0;
  QString servicePack;  // may be empty
};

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

// What asking "does this 32-bit process run on a 64-bit system" gives.
enum class Wow64Answer {
  EntryPointAbsent,  // the query does not exist: not a 64-bit system
  CallFailed,        // the query exists and failed
  No,
  Yes,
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

  // --- Process and system --------------------------------------------------
  virtual OsVersion GetVersionEx() const = 0;
  virtual Wow64Answer IsWow64Process() const = 0;
  // Full path of the running program.
  virtual QString ModuleFileName() const = 0;
  // Loads the device-setup library when it is not loaded yet; true when it is loaded.
  virtual bool LoadSetupLibrary() = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;
};

}  // namespace bramlex::platform
