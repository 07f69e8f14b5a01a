#include "format/device_requests.h"

#include <algorithm>
#include <cstddef>

#include "platform/scsi_commands.h"
#include "platform/scsi_request.h"
#include "platform/scsi_structs.h"
#include "platform/win_errors.h"

namespace bramlex::format {
namespace {

// A SCSI command with its data through the pass-through: the platform's
// error when it did not reach the drive, else the drive's answer as a code.
uint32_t SendBlockCommand(platform::Platform& platform, platform::Handle handle, const platform::ScsiCdb& cdb,
                          uint8_t direction, uint8_t* data, uint32_t size) {
  platform::SCSI_PASS_THROUGH_DIRECT_WITH_SENSE block{};
  platform::SCSI_PASS_THROUGH_DIRECT& r = block.Sptd;
  r.Length = sizeof r;
  r.CdbLength = cdb.length;
  r.SenseInfoLength = platform::kScsiSenseBufferSize;
  r.SenseInfoOffset = offsetof(platform::SCSI_PASS_THROUGH_DIRECT_WITH_SENSE, SenseBuffer);
  r.TimeOutValue = 60;
  r.DataIn = direction;
  r.DataTransferLength = size;
  r.DataBuffer = size > 0 ? data : nullptr;
  std::copy(cdb.bytes.begin(), cdb.bytes.begin() + cdb.length, r.Cdb);
  uint32_t returned = 0;
  if (!platform.DeviceIoControl(handle, platform::IOCTL_SCSI_PASS_THROUGH_DIRECT, &block, sizeof block, &block,
                                sizeof block, &returned)) {
    return platform.GetLastError();
  }
  const std::size_t senseLength = std::min<std::size_t>(r.SenseInfoLength, platform::kScsiSenseBufferSize);
  const uint32_t error = BlockIoError(r.ScsiStatus, std::span<const uint8_t>(block.SenseBuffer, senseLength));
  // A data-in command that moved fewer bytes than its blocks read nothing whole.
  if (error == 0 && direction == platform::SCSI_IOCTL_DATA_IN && r.DataTransferLength != size) {
    return platform::ERROR_IO_DEVICE;
  }
  return error;
}

}  // namespace

uint32_t BlockIoError(uint8_t status, std::span<const uint8_t> sense) {
  if (status == platform::kScsiStatusGood) return 0;
  if (status != platform::kScsiStatusCheckCondition) {
    return status == platform::kScsiStatusBusy ? platform::ERROR_NOT_READY : platform::ERROR_IO_DEVICE;
  }
  const auto parsed = platform::ParseSense(sense);
  if (!parsed) return platform::ERROR_IO_DEVICE;
  if (parsed->key == platform::kSenseNoSense || parsed->key == platform::kSenseRecoveredError) return 0;
  if (parsed->key == platform::kSenseIllegalRequest) return platform::ERROR_INVALID_PARAMETER;
  return platform::WindowsCodeOfSense(*parsed).value_or(platform::ERROR_IO_DEVICE);
}

SectorIo::SectorIo(platform::Platform& platform, platform::Handle handle, int64_t sectorSize)
    : platform_(platform),
      handle_(handle),
      sectorSize_(std::max<int64_t>(sectorSize, 1)),
      blockIo_(platform::NeedsScsiBlockIo(static_cast<uint32_t>(sectorSize))) {}

DeviceReply SectorIo::BlockIo(bool write, int64_t offset, uint8_t* data, int64_t size) {
  if (offset % sectorSize_ != 0 || size % sectorSize_ != 0) return {false, platform::ERROR_INVALID_PARAMETER};
  const int64_t perCommand = std::max<int64_t>(platform::kScsiBlockIoMaxBytes / sectorSize_, 1);
  for (int64_t done = 0; done < size;) {
    const int64_t blocks = std::min(perCommand, (size - done) / sectorSize_);
    const auto lba = static_cast<uint64_t>((offset + done) / sectorSize_);
    const auto count = static_cast<uint32_t>(blocks);
    const platform::ScsiCdb cdb = write ? platform::Write16Cdb(lba, count) : platform::Read16Cdb(lba, count);
    const uint32_t error =
        SendBlockCommand(platform_, handle_, cdb, write ? platform::SCSI_IOCTL_DATA_OUT : platform::SCSI_IOCTL_DATA_IN,
                         data + done, static_cast<uint32_t>(blocks * sectorSize_));
    if (error != 0) return {false, error};
    done += blocks * sectorSize_;
  }
  return {true, 0};
}

DeviceReply SectorIo::Write(int64_t offset, const uint8_t* data, int64_t size) {
  // WRITE (16) sends the bytes and leaves them as they are.
  if (blockIo_) return BlockIo(true, offset, const_cast<uint8_t*>(data), size);  // NOLINT(*-const-cast)
  uint32_t written = 0;
  const bool ok = platform_.WriteFile(handle_, data, static_cast<uint32_t>(size), &written);
  if (ok && written == static_cast<uint32_t>(size)) return {true, 0};
  return {false, platform_.GetLastError()};
}

bool SectorIo::Seek(int64_t offset, DeviceReply& reply) {
  int64_t newPosition = -1;
  if (platform_.SetFilePointerEx(handle_, offset, &newPosition) && newPosition == offset) return true;
  reply = {false, platform_.GetLastError()};
  return false;
}

DeviceReply SectorIo::WriteAt(int64_t offset, const uint8_t* data, int64_t size) {
  DeviceReply reply;
  if (Seek(offset, reply)) reply = Write(offset, data, size);
  return reply;
}

DeviceReply SectorIo::ReadAt(int64_t offset, uint8_t* data, int64_t size) {
  DeviceReply reply;
  if (!Seek(offset, reply)) return reply;
  if (blockIo_) return BlockIo(false, offset, data, size);
  uint32_t read = 0;
  const bool ok = platform_.ReadFile(handle_, data, static_cast<uint32_t>(size), &read);
  return ok && read == static_cast<uint32_t>(size) ? DeviceReply{true, 0}
                                                   : DeviceReply{false, platform_.GetLastError()};
}

DeviceReply SectorIo::Flush() {
  if (blockIo_) {
    const uint32_t error = SendBlockCommand(platform_, handle_, platform::SynchronizeCache10Cdb(),
                                            platform::SCSI_IOCTL_DATA_UNSPECIFIED, nullptr, 0);
    return {error == 0, error};
  }
  return platform_.FlushFileBuffers(handle_) ? DeviceReply{true, 0} : DeviceReply{false, platform_.GetLastError()};
}

DeviceReply DeviceRequests::Write(int64_t offset, const uint8_t* data, int64_t size) {
  DeviceReply reply;
  view_.AwaitDevice([&] { reply = io_.Write(offset, data, size); });
  return reply;
}

DeviceReply DeviceRequests::WriteAt(int64_t offset, const uint8_t* data, int64_t size) {
  DeviceReply reply;
  view_.AwaitDevice([&] { reply = io_.WriteAt(offset, data, size); });
  return reply;
}

DeviceReply DeviceRequests::ReadAt(int64_t offset, uint8_t* data, int64_t size) {
  DeviceReply reply;
  view_.AwaitDevice([&] { reply = io_.ReadAt(offset, data, size); });
  return reply;
}

DeviceReply DeviceRequests::Flush() {
  DeviceReply reply;
  view_.AwaitDevice([&] { reply = io_.Flush(); });
  return reply;
}

}  // namespace bramlex::format
