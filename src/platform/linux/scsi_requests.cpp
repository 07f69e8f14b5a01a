/*
 * Vets a SCSI pass-through request before it is sent and packs the drive's answer into the
 * caller's block afterwards. CheckScsiRequest yields either a plan (allow-list entry, command
 * bytes, timeout) or a negative errno; CompleteScsiRequest then puts sense data, status and byte
 * count in place once the command has run. Neither sends anything itself or keeps state between
 * calls.
 */
#include "platform/linux/scsi_requests.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/win_structs.h"

namespace bramlex::platform::linuxbackend {

std::variant<ScsiRequestPlan, int> CheckScsiRequest(const SCSI_PASS_THROUGH_DIRECT& request, std::size_t blockSize,
                                                    bool claimed, uint32_t blockIoSize) {
  if (request.Length != sizeof(SCSI_PASS_THROUGH_DIRECT) || request.CdbLength < 6 || request.CdbLength > 16) {
    return -EINVAL;
  }
  // The sum is taken in 64 bits, so a large offset cannot wrap around and seem to lie inside the
  // block.
  if (request.SenseInfoLength > 0 && uint64_t{request.SenseInfoOffset} + request.SenseInfoLength > blockSize) {
    return -EINVAL;
  }
  const std::span<const uint8_t> cdb(request.Cdb, request.CdbLength);
  const auto allowed = AllowedScsiCdb(cdb, blockIoSize);
  if (!allowed) return -EINVAL;
  switch (allowed->transfer) {
    case ScsiTransfer::None:
      if (request.DataTransferLength != 0) return -EINVAL;
      break;
    case ScsiTransfer::In:
      if (request.DataIn != SCSI_IOCTL_DATA_IN || request.DataBuffer == nullptr || request.DataTransferLength == 0 ||
          request.DataTransferLength > allowed->length ||
          (allowed->exactLength && request.DataTransferLength != allowed->length)) {
        return -EINVAL;
      }
      break;
    case ScsiTransfer::Out: {
      if (request.DataIn != SCSI_IOCTL_DATA_OUT || request.DataBuffer == nullptr ||
          request.DataTransferLength != allowed->length) {
        return -EINVAL;
      }
      const std::span<const uint8_t> parameters(static_cast<const uint8_t*>(request.DataBuffer),
                                                request.DataTransferLength);
      if (!AllowedScsiParameters(cdb, parameters, blockIoSize)) return -EINVAL;
      break;
    }
  }
  // Nothing that changes the medium goes to a disk the run has not claimed.
  if (allowed->changesMedium && !claimed) return -EBUSY;
  // TimeOutValue counts seconds: 30 becomes 30000 ms. The upper bound keeps the product within 32
  // bits; zero and values from 4000000 on take the default.
  const unsigned timeoutMs =
      request.TimeOutValue > 0 && request.TimeOutValue < 4000000 ? request.TimeOutValue * 1000 : kScsiDefaultTimeoutMs;
  // The plan's cdb is a view into request.Cdb, so the request must outlive the plan.
  return ScsiRequestPlan{*allowed, cdb, timeoutMs};
}

uint32_t CompleteScsiRequest(std::span<uint8_t> block, SCSI_PASS_THROUGH_DIRECT request, uint8_t status,
                             std::span<const uint8_t> sense, uint32_t transferred) {
  const std::size_t senseBytes = std::min<std::size_t>(request.SenseInfoLength, sense.size());
  if (senseBytes > 0 && request.SenseInfoOffset + senseBytes <= block.size()) {
    std::memcpy(block.data() + request.SenseInfoOffset, sense.data(), senseBytes);
  }
  request.ScsiStatus = status;
  request.SenseInfoLength = static_cast<uint8_t>(senseBytes);
  request.DataTransferLength = std::min(request.DataTransferLength, transferred);
  WriteLayout(block, request);
  // Sense data may lie beyond the structure, so the count reaches to whichever of the two ends
  // last.
  return static_cast<uint32_t>(
      std::max<std::size_t>(sizeof request, senseBytes > 0 ? request.SenseInfoOffset + senseBytes : 0));
}

}  // namespace bramlex::platform::linuxbackend
