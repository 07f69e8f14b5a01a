#include "platform/sim/sim_nvme_drive.h"

#include "platform/nvme_protocol.h"
#include "platform/win_errors.h"

namespace bramlex::platform::sim {
namespace {

IoctlReply Answer(const IoctlRequest& request, std::span<const uint8_t> data) {
  return IoctlReply{true, 0, NvmeReplyBytes(request.input, data), std::nullopt};
}

std::optional<IoctlReply> ProtocolReply(const SimNvmeDevice& device, const IoctlRequest& request) {
  const auto nvme = ParseNvmeQuery(request.input);
  if (!nvme) return IoctlReply::Fail(ERROR_INVALID_PARAMETER);
  switch (nvme->kind) {
    case NvmeRequestKind::IdentifyController: return Answer(request, device.controller);
    case NvmeRequestKind::IdentifyNamespace:
      if (!device.ns) return IoctlReply::Fail(ERROR_INVALID_PARAMETER);
      return Answer(request, *device.ns);
    case NvmeRequestKind::HealthLog:
      if (!device.health) return IoctlReply::Fail(ERROR_INVALID_PARAMETER);
      return Answer(request, *device.health);
  }
  return IoctlReply::Fail(ERROR_INVALID_PARAMETER);
}

}  // namespace

IoctlHandler NvmeDriveHandler(const std::shared_ptr<SimNvmeDevice>& device) {
  return [device](const IoctlRequest& request) -> std::optional<IoctlReply> {
    if (request.code != IOCTL_STORAGE_QUERY_PROPERTY || !IsProtocolSpecificQuery(request.input)) return std::nullopt;
    return ProtocolReply(*device, request);
  };
}

}  // namespace bramlex::platform::sim
