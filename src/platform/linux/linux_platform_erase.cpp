// The drive's own erase in the Linux backend: the requests that change the
// drive go out only on a disk claimed for the run, and only those on the
// allow-list of erase_requests.h.

#include <cerrno>
#include <cstring>

#include "platform/erase_structs.h"
#include "platform/linux/erase_requests.h"
#include "platform/linux/linux_platform.h"
#include "platform/nvme_erase_protocol.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

namespace bramlex::platform::linuxbackend {

// Turns Windows-style erase requests into NVMe or ATA commands, sends them and writes the drive's
// answer back in the caller's layout. Commands travel over drive.fd; drive.claimFd is only tested
// here, as proof that the disk was claimed beforehand. NVMe queries and ATA questions pass without
// a claim, other commands need one. A request that could not be carried out ends in a last-error
// code, while what the drive itself reports goes back in the reply where the request has one.
bool LinuxPlatform::NvmeEraseQuery(DriveObject& drive, const uint8_t* in, uint32_t inSize, uint8_t* out,
                                   uint32_t outSize, uint32_t* returned) {
  const NvmeEraseAnswer answer = AnswerNvmeEraseQuery(drive.fd, std::span<const uint8_t>(in, inSize));
  if (answer.err != 0) return FailWithErrno(answer.err, DriveGone(drive));
  if (outSize < answer.reply.size()) return FailWithCode(ERROR_INSUFFICIENT_BUFFER, -EOVERFLOW);
  std::memcpy(out, answer.reply.data(), answer.reply.size());
  *returned = static_cast<uint32_t>(answer.reply.size());
  return true;
}

// Both request forms are reduced to one command and timeout, so the same allow-list and claim
// checks cover them before anything is sent.
bool LinuxPlatform::NvmeEraseRequest(DriveObject& drive, uint32_t code, const uint8_t* in, uint32_t inSize,
                                     uint8_t* out, uint32_t outSize, uint32_t* returned) {
  if (sysfs_.BusType(drives_[drive.drive].name) != BusTypeNvme) return FailWithErrno(-ENOTTY);
  const std::span<const uint8_t> request(in, inSize);
  NVME_COMMAND command{};
  uint32_t timeoutSeconds = 0;
  if (code == IOCTL_STORAGE_REINITIALIZE_MEDIA) {
    const auto sanitize = SanitizeOfReinitialize(request);
    if (!sanitize) return FailWithErrno(-EINVAL);
    command = *sanitize;
    timeoutSeconds = ReadLayout<STORAGE_REINITIALIZE_MEDIA>(request).TimeoutInSeconds;
  } else {
    const auto parsed = ParseProtocolCommand(request);
    if (!parsed) return FailWithErrno(-EINVAL);
    // Tested before sending: a buffer found too small afterwards would report failure for an erase
    // that had already started.
    if (outSize < inSize) return FailWithCode(ERROR_INSUFFICIENT_BUFFER, -EOVERFLOW);
    command = parsed->command;
    timeoutSeconds = parsed->timeoutSeconds;
  }
  if (!NvmeEraseAdminCommand(command, timeoutSeconds)) return FailWithErrno(-EINVAL);
  // Nothing that erases goes to a disk the run has not claimed.
  if (drive.claimFd < 0) return FailWithCode(ERROR_ACCESS_DENIED, -EBUSY);
  const NvmeEraseAnswer answer = SendNvmeErase(drive.fd, command, timeoutSeconds);
  if (answer.err != 0) return FailWithErrno(answer.err, DriveGone(drive));
  // This request returns no data, so the drive's status can reach the caller only as a failed
  // call.
  if (code == IOCTL_STORAGE_REINITIALIZE_MEDIA) {
    *returned = 0;
    if (answer.nvmeStatus != 0)
      return FailWithCode(answer.nvmeStatus == kNvmeStatusSanitizeInProgress ? ERROR_BUSY : ERROR_IO_DEVICE, -EIO);
    return true;
  }
  // Here a command the drive rejected still returns true; the caller has to read the status in the
  // reply.
  const auto reply = ProtocolCommandReply(
      request, answer.nvmeStatus == 0 ? STORAGE_PROTOCOL_STATUS_SUCCESS : STORAGE_PROTOCOL_STATUS_ERROR,
      answer.nvmeStatus);
  std::memcpy(out, reply.data(), reply.size());
  *returned = static_cast<uint32_t>(reply.size());
  return true;
}

// Nullopt leaves the last error, out and returned untouched.
std::optional<bool> LinuxPlatform::AtaEraseRequest(DriveObject& drive, const uint8_t* in, uint32_t inSize, uint8_t* out,
                                                   uint32_t outSize, uint32_t* returned) {
  const std::span<const uint8_t> request(in, inSize);
  auto head = ReadLayout<ATA_PASS_THROUGH_EX>(request);
  const AtaCommand48 command = FromTaskFiles(head.PreviousTaskFile, head.CurrentTaskFile);
  const bool extend = (head.AtaFlags & ATA_FLAGS_48BIT_COMMAND) != 0;
  const bool dataOut = (head.AtaFlags & ATA_FLAGS_DATA_OUT) != 0;
  std::span<const uint8_t> data;
  if (dataOut) {
    // The sum is taken in 64 bits: offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in 32
    // bits and pass. Data may not begin inside the header.
    if (head.DataBufferOffset < sizeof head || uint64_t{head.DataBufferOffset} + head.DataTransferLength > inSize) {
      return std::nullopt;
    }
    data = request.subspan(head.DataBufferOffset, head.DataTransferLength);
  } else if (head.DataTransferLength != 0 || (head.AtaFlags & ATA_FLAGS_DATA_IN) != 0) {
    return std::nullopt;
  }
  const auto form = AllowedAtaEraseCommand(command, extend, data.size());
  if (!form || head.Length != sizeof head) return std::nullopt;
  if (!IsAtaEraseQuestion(command) && drive.claimFd < 0) return FailWithCode(ERROR_ACCESS_DENIED, -EBUSY);
  if (outSize < sizeof head) return FailWithCode(ERROR_INSUFFICIENT_BUFFER, -EOVERFLOW);
  // Seconds become milliseconds. The bound keeps the product within 32 bits: 3999999 gives
  // 3999999000. Zero or anything from 4000000 up gets 60000, one minute.
  const unsigned timeoutMs = head.TimeOutValue > 0 && head.TimeOutValue < 4000000 ? head.TimeOutValue * 1000 : 60000;
  const AtaEraseAnswer answer = SendAtaErase(drive.fd, command, extend, *form, data, timeoutMs);
  if (answer.err != 0) return FailWithErrno(answer.err, DriveGone(drive));
  // Only the registers change in the returned header; its other fields go back as the caller sent
  // them.
  const TaskFiles files = ToTaskFiles(answer.registers);
  head.PreviousTaskFile = files.previous;
  head.CurrentTaskFile = files.current;
  std::memcpy(out, &head, sizeof head);
  *returned = sizeof head;
  return true;
}

}  // namespace bramlex::platform::linuxbackend
