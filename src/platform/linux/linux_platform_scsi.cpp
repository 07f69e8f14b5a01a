// The SCSI pass-through in the Linux backend: the request checked against the
// allow-list (scsi_requests.h), then sent through SG_IO on the disk.

#include <array>
#include <cerrno>
#include <cstring>
#include <linux/fs.h>
#include <optional>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <utility>

#include "platform/linux/linux_platform.h"
#include "platform/linux/scsi_requests.h"
#include "platform/win_errors.h"
#include "platform/win_structs.h"

namespace bramlex::platform::linuxbackend {

namespace {

// READ CAPACITY (16) by SG_IO: the blocks and the block size, or nullopt.
// A unit attention (the disk just came) is answered by asking again.
std::optional<std::pair<uint64_t, uint32_t>> ReadCapacity16(int fd) {
  const ScsiCdb cdb = ReadCapacity16Cdb();
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::array<uint8_t, kReadCapacity16Length> data{};
    std::array<uint8_t, 32> sense{};
    std::array<uint8_t, 16> bytes{};
    std::copy(cdb.bytes.begin(), cdb.bytes.end(), bytes.begin());
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmdp = bytes.data();
    io.cmd_len = cdb.length;
    io.sbp = sense.data();
    io.mx_sb_len = sense.size();
    io.timeout = kScsiDefaultTimeoutMs;
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.dxferp = data.data();
    io.dxfer_len = data.size();
    if (ioctl(fd, SG_IO, &io) != 0 || io.host_status != 0 || (io.driver_status & ~0x08) != 0) return std::nullopt;
    if (io.status == kScsiStatusGood) {
      uint64_t last = 0;
      for (int i = 0; i < 8; ++i) last = last << 8 | data[static_cast<std::size_t>(i)];
      const uint32_t size = static_cast<uint32_t>(data[8] << 24 | data[9] << 16 | data[10] << 8 | data[11]);
      return std::pair{last + 1, size};
    }
    const bool unitAttention =
        io.sb_len_wr >= 3 && (sense[0] & 0x7F) == 0x70 && (sense[2] & 0x0F) == kSenseUnitAttention;
    if (!unitAttention) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

void LinuxPlatform::LearnBlockIoSize(DriveObject& drive) {
  uint64_t length = 0;
  if (!sysfs_.IsScsiDisk(drives_[drive.drive].name) || ioctl(drive.fd, BLKGETSIZE64, &length) != 0 || length != 0) {
    return;
  }
  const auto capacity = ReadCapacity16(drive.fd);
  if (!capacity || !NeedsScsiBlockIo(capacity->second)) return;
  drive.blockIoBlocks = capacity->first;
  drive.blockIoSize = capacity->second;
}

bool LinuxPlatform::ScsiPassThrough(DriveObject& drive, const uint8_t* in, uint32_t inSize, uint8_t* out,
                                    uint32_t outSize, uint32_t* returned) {
  if (!sysfs_.IsScsiDisk(drives_[drive.drive].name)) return FailWithErrno(-ENOTTY);
  if (inSize < sizeof(SCSI_PASS_THROUGH_DIRECT)) return FailWithErrno(-EINVAL);
  const auto request = ReadLayout<SCSI_PASS_THROUGH_DIRECT>(std::span<const uint8_t>(in, inSize));
  const auto checked = CheckScsiRequest(request, std::min(inSize, outSize), drive.claimFd >= 0, drive.blockIoSize);
  if (const int* err = std::get_if<int>(&checked)) {
    return *err == -EBUSY ? FailWithCode(ERROR_ACCESS_DENIED, -EBUSY) : FailWithErrno(*err);
  }
  const ScsiRequestPlan& plan = std::get<ScsiRequestPlan>(checked);
  if (outSize < sizeof(SCSI_PASS_THROUGH_DIRECT)) return FailWithCode(ERROR_INSUFFICIENT_BUFFER, -EOVERFLOW);
  std::array<uint8_t, 16> cdb{};
  std::copy(plan.cdb.begin(), plan.cdb.end(), cdb.begin());
  std::array<uint8_t, 64> sense{};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.cmdp = cdb.data();
  io.cmd_len = static_cast<unsigned char>(plan.cdb.size());
  io.sbp = sense.data();
  io.mx_sb_len = sense.size();
  io.timeout = plan.timeoutMs;
  switch (plan.command.transfer) {
    case ScsiTransfer::None: io.dxfer_direction = SG_DXFER_NONE; break;
    case ScsiTransfer::In: io.dxfer_direction = SG_DXFER_FROM_DEV; break;
    case ScsiTransfer::Out: io.dxfer_direction = SG_DXFER_TO_DEV; break;
  }
  if (plan.command.transfer != ScsiTransfer::None) {
    io.dxferp = request.DataBuffer;
    io.dxfer_len = request.DataTransferLength;
  }
  if (ioctl(drive.fd, SG_IO, &io) != 0) return FailWithErrno(-errno, DriveGone(drive));
  // DRIVER_SENSE (0x08) only says that sense data came along.
  if (io.host_status != 0 || (io.driver_status & ~0x08) != 0) {
    return FailWithErrno(io.host_status == 0x03 /* DID_TIME_OUT */ ? -ETIMEDOUT : -EIO, DriveGone(drive));
  }
  const uint32_t block = std::min(inSize, outSize);
  if (out != in) std::memcpy(out, in, block);
  const auto transferred = static_cast<uint32_t>(io.dxfer_len - static_cast<unsigned>(std::max(io.resid, 0)));
  *returned = CompleteScsiRequest(std::span<uint8_t>(out, block), request, io.status,
                                  std::span<const uint8_t>(sense.data(), io.sb_len_wr), transferred);
  // A disk the kernel gave no size that now says a block size the block device
  // carries (formatted to 512 bytes): the kernel reads its capacity again, and
  // its blocks go through the block device from now on. Should the rescan
  // fail, its blocks still never go as READ (16) and WRITE (16) of the old size.
  if (drive.blockIoSize != 0 && plan.command.transfer == ScsiTransfer::In && plan.cdb[0] == kScsiServiceActionIn16 &&
      io.status == kScsiStatusGood && transferred >= 12) {
    const auto* data = static_cast<const uint8_t*>(request.DataBuffer);
    const auto size = static_cast<uint32_t>(data[8] << 24 | data[9] << 16 | data[10] << 8 | data[11]);
    if (!NeedsScsiBlockIo(size)) {
      sysfs_.RescanScsiDisk(drives_[drive.drive].name);
      drive.blockIoSize = 0;
      drive.blockIoBlocks = 0;
    }
  }
  return true;
}

}  // namespace bramlex::platform::linuxbackend
