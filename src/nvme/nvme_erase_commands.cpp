#include "nvme/nvme_erase_commands.h"

#include <vector>

#include "platform/nvme_erase_protocol.h"

namespace bramlex::nvme {
namespace {

NvmeCommandOutcome ProtocolCommand(platform::Platform& platform, platform::Handle device,
                                   const platform::NVME_COMMAND& command, uint32_t timeoutSeconds) {
  std::vector<uint8_t> buffer = platform::ProtocolCommandBytes(command, timeoutSeconds);
  const std::vector<uint8_t> request = buffer;
  uint32_t returned = 0;
  const auto size = static_cast<uint32_t>(buffer.size());
  NvmeCommandOutcome outcome;
  if (!platform.DeviceIoControl(device, platform::IOCTL_STORAGE_PROTOCOL_COMMAND, request.data(), size, buffer.data(),
                                size, &returned)) {
    outcome.error = platform.GetLastError();
    return outcome;
  }
  const auto reply = platform::ReadLayout<platform::STORAGE_PROTOCOL_COMMAND>(
      std::span<const uint8_t>(buffer).first(std::min<std::size_t>(returned, buffer.size())));
  outcome.sent = true;
  if (reply.ReturnStatus != platform::STORAGE_PROTOCOL_STATUS_SUCCESS) {
    // A driver that refuses without the drive's status: an invalid request of its own.
    outcome.nvmeStatus = reply.ErrorCode != 0 ? reply.ErrorCode : platform::kNvmeStatusInvalidOpcode;
  }
  return outcome;
}

}  // namespace

NvmeCommandOutcome NvmeStartSanitize(platform::Platform& platform, platform::Handle device, NvmeSanitizeKind kind,
                                     uint32_t timeoutSeconds) {
  if (kind == NvmeSanitizeKind::Overwrite) {
    return ProtocolCommand(platform, device, platform::SanitizeCommand(platform::kSanitizeActionOverwrite, false),
                           timeoutSeconds);
  }
  const auto request =
      platform::ReinitializeMediaRequest(kind == NvmeSanitizeKind::Crypto ? platform::StorageSanitizeMethodCryptoErase
                                                                          : platform::StorageSanitizeMethodBlockErase,
                                         timeoutSeconds);
  uint32_t returned = 0;
  NvmeCommandOutcome outcome;
  outcome.sent = platform.DeviceIoControl(device, platform::IOCTL_STORAGE_REINITIALIZE_MEDIA, &request, sizeof request,
                                          nullptr, 0, &returned);
  if (!outcome.sent) outcome.error = platform.GetLastError();
  return outcome;
}

NvmeCommandOutcome NvmeFormatWithErase(platform::Platform& platform, platform::Handle device, uint32_t namespaceId,
                                       uint32_t lbaFormat, uint32_t secureErase, uint32_t timeoutSeconds) {
  return ProtocolCommand(platform, device, platform::FormatCommand(namespaceId, lbaFormat, secureErase),
                         timeoutSeconds);
}

}  // namespace bramlex::nvme
