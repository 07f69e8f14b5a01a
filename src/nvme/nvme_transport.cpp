#include "nvme/nvme_transport.h"

#include <algorithm>
#include <span>

#include "platform/nvme_protocol.h"
#include "platform/nvme_self_test_command.h"

namespace bramlex::nvme {
namespace {

using platform::NvmeRequestKind;

template <std::size_t N>
bool Query(platform::Platform& platform, platform::Handle device, NvmeRequestKind kind, std::array<uint8_t, N>& data) {
  std::vector<uint8_t> buffer = platform::NvmeQueryBytes(kind);
  const std::vector<uint8_t> query = buffer;
  uint32_t returned = 0;
  const auto size = static_cast<uint32_t>(buffer.size());
  if (!platform.DeviceIoControl(device, platform::IOCTL_STORAGE_QUERY_PROPERTY, query.data(), size, buffer.data(), size,
                                &returned)) {
    return false;
  }
  const auto reply = std::span<const uint8_t>(buffer).first(std::min<std::size_t>(returned, buffer.size()));
  const auto block = platform::NvmeReplyData(reply, static_cast<uint32_t>(N));
  if (!block) return false;
  std::copy(block->begin(), block->end(), data.begin());
  return true;
}

}  // namespace

bool NvmeIdentifyController(platform::Platform& platform, platform::Handle device, NvmeIdentifyBlock& data) {
  return Query(platform, device, NvmeRequestKind::IdentifyController, data);
}

bool NvmeIdentifyNamespace(platform::Platform& platform, platform::Handle device, NvmeIdentifyBlock& data) {
  return Query(platform, device, NvmeRequestKind::IdentifyNamespace, data);
}

bool NvmeReadHealthLog(platform::Platform& platform, platform::Handle device, NvmeHealthBlock& data) {
  return Query(platform, device, NvmeRequestKind::HealthLog, data);
}

bool NvmeReadSelfTestLog(platform::Platform& platform, platform::Handle device, NvmeSelfTestBlock& data) {
  return Query(platform, device, NvmeRequestKind::SelfTestLog, data);
}

bool NvmeDeviceSelfTest(platform::Platform& platform, platform::Handle device, uint8_t code) {
  std::vector<uint8_t> buffer = platform::NvmeSelfTestRequestBytes(code);
  const std::vector<uint8_t> request = buffer;
  uint32_t returned = 0;
  const auto size = static_cast<uint32_t>(buffer.size());
  if (!platform.DeviceIoControl(device, platform::IOCTL_STORAGE_PROTOCOL_COMMAND, request.data(), size, buffer.data(),
                                size, &returned) ||
      returned < sizeof(platform::STORAGE_PROTOCOL_COMMAND)) {
    return false;
  }
  return platform::ReadLayout<platform::STORAGE_PROTOCOL_COMMAND>(buffer).ReturnStatus ==
         platform::kStorageProtocolStatusSuccess;
}

}  // namespace bramlex::nvme
