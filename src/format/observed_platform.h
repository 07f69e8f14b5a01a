#pragma once
// The platform as one disk's run of a batch sees it: every call goes to the
// shared platform, and what the run has written and read, and how many writes
// failed, is counted where the batch's progress display reads it from another
// thread.

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace bramlex::format {

struct DiskCounters {
  std::atomic<int64_t> bytesWritten{0};
  std::atomic<int64_t> bytesRead{0};
  std::atomic<int64_t> failedWrites{0};
};

class ObservedPlatform final : public platform::Platform {
 public:
  ObservedPlatform(platform::Platform& shared, DiskCounters& counters) : p_(shared), counters_(counters) {}

  platform::Handle CreateFile(const QString& path, uint32_t access, uint32_t shareMode) override {
    return p_.CreateFile(path, access, shareMode);
  }
  bool CloseHandle(platform::Handle handle) override { return p_.CloseHandle(handle); }
  std::vector<platform::UnrestoredMount> UnrestoredMounts() const override { return p_.UnrestoredMounts(); }
  std::vector<platform::VolumeUser> VolumeUsers(const QString& volumePath) const override {
    return p_.VolumeUsers(volumePath);
  }
  std::vector<platform::DriveHolder> DriveHolders(const QString& drivePath) const override {
    return p_.DriveHolders(drivePath);
  }
  // Counts the blocks written and read through the SCSI pass-through too.
  bool DeviceIoControl(platform::Handle handle, uint32_t controlCode, const void* in, uint32_t inSize, void* out,
                       uint32_t outSize, uint32_t* bytesReturned) override;
  bool SetFilePointerEx(platform::Handle handle, int64_t offset, int64_t* newPosition) override {
    return p_.SetFilePointerEx(handle, offset, newPosition);
  }
  bool WriteFile(platform::Handle handle, const void* buffer, uint32_t size, uint32_t* written) override;
  bool ReadFile(platform::Handle handle, void* buffer, uint32_t size, uint32_t* read) override;
  bool FlushFileBuffers(platform::Handle handle) override { return p_.FlushFileBuffers(handle); }
  uint32_t GetLastError() const override { return p_.GetLastError(); }
  QString FormatMessage(uint32_t code) const override { return p_.FormatMessage(code); }
  uint32_t GetLogicalDriveStrings(uint32_t capacity, char16_t* buffer) override {
    return p_.GetLogicalDriveStrings(capacity, buffer);
  }
  platform::DriveLocation LocateDrive(uint32_t driveNumber) const override { return p_.LocateDrive(driveNumber); }
  void Sleep(uint32_t milliseconds) override { p_.Sleep(milliseconds); }

 private:
  platform::Platform& p_;
  DiskCounters& counters_;
};

}  // namespace bramlex::format
