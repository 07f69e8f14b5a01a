#include "format/observed_platform.h"

#include "platform/scsi_commands.h"
#include "platform/scsi_structs.h"
#include "platform/win_structs.h"

namespace bramlex::format {

bool ObservedPlatform::DeviceIoControl(platform::Handle handle, uint32_t controlCode, const void* in, uint32_t inSize,
                                       void* out, uint32_t outSize, uint32_t* bytesReturned) {
  const bool ok = p_.DeviceIoControl(handle, controlCode, in, inSize, out, outSize, bytesReturned);
  // The blocks of a disk of 520- or 528-byte sectors go through the SCSI pass-through.
  if (controlCode != platform::IOCTL_SCSI_PASS_THROUGH_DIRECT || in == nullptr ||
      inSize < sizeof(platform::SCSI_PASS_THROUGH_DIRECT)) {
    return ok;
  }
  const auto request = platform::ReadLayout<platform::SCSI_PASS_THROUGH_DIRECT>(
      std::span<const uint8_t>(static_cast<const uint8_t*>(in), inSize));
  const uint8_t opcode = request.Cdb[0];
  if (opcode != platform::kScsiWrite16 && opcode != platform::kScsiRead16) return ok;
  const bool done = ok && out != nullptr && outSize >= sizeof(platform::SCSI_PASS_THROUGH_DIRECT) &&
                    platform::ReadLayout<platform::SCSI_PASS_THROUGH_DIRECT>(
                        std::span<const uint8_t>(static_cast<const uint8_t*>(out), outSize))
                            .ScsiStatus == platform::kScsiStatusGood;
  if (opcode == platform::kScsiWrite16) {
    if (done) {
      counters_.bytesWritten += request.DataTransferLength;
    } else {
      counters_.failedWrites += 1;
    }
  } else if (done) {
    counters_.bytesRead += request.DataTransferLength;
  }
  return ok;
}

bool ObservedPlatform::WriteFile(platform::Handle handle, const void* buffer, uint32_t size, uint32_t* written) {
  uint32_t count = 0;
  const bool ok = p_.WriteFile(handle, buffer, size, &count);
  if (written != nullptr) *written = count;
  if (ok) {
    counters_.bytesWritten += count;
  } else {
    counters_.failedWrites += 1;
  }
  return ok;
}

bool ObservedPlatform::ReadFile(platform::Handle handle, void* buffer, uint32_t size, uint32_t* read) {
  uint32_t count = 0;
  const bool ok = p_.ReadFile(handle, buffer, size, &count);
  if (read != nullptr) *read = count;
  if (ok) counters_.bytesRead += count;
  return ok;
}

}  // namespace bramlex::format
