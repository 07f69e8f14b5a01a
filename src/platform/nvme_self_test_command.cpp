#include "platform/nvme_self_test_command.h"

namespace bramlex::platform {

std::vector<uint8_t> NvmeSelfTestRequestBytes(uint8_t code) {
  STORAGE_PROTOCOL_COMMAND command{};
  command.Version = kStorageProtocolStructureVersion;
  command.Length = sizeof(STORAGE_PROTOCOL_COMMAND);
  command.ProtocolType = ProtocolTypeNvme;
  command.Flags = kStorageProtocolCommandFlagAdapterRequest;
  command.CommandLength = kNvmeCommandLength;
  command.TimeOutValue = 10;
  command.CommandSpecific = kStorageProtocolSpecificNvmeAdminCommand;
  NVME_ADMIN_COMMAND_HEAD head{};
  head.OPC = kNvmeAdminDeviceSelfTest;
  head.NSID = kNvmeAllNamespaceIds;
  head.CDW10 = code;
  std::vector<uint8_t> bytes(kProtocolCommandOffset + kNvmeCommandLength, 0);
  WriteLayout(std::span<uint8_t>(bytes), command);
  WriteLayout(std::span<uint8_t>(bytes), head, kProtocolCommandOffset);
  return bytes;
}

std::optional<uint8_t> ParseNvmeSelfTestRequest(std::span<const uint8_t> request) {
  if (request.size() < kProtocolCommandOffset + kNvmeCommandLength) return std::nullopt;
  const auto command = ReadLayout<STORAGE_PROTOCOL_COMMAND>(request);
  const auto head = ReadLayout<NVME_ADMIN_COMMAND_HEAD>(request, kProtocolCommandOffset);
  if (command.Version != kStorageProtocolStructureVersion || command.Length != sizeof(STORAGE_PROTOCOL_COMMAND) ||
      command.ProtocolType != ProtocolTypeNvme || command.CommandLength != kNvmeCommandLength ||
      command.CommandSpecific != kStorageProtocolSpecificNvmeAdminCommand || command.DataToDeviceTransferLength != 0 ||
      command.DataFromDeviceTransferLength != 0 || head.OPC != kNvmeAdminDeviceSelfTest ||
      head.NSID != kNvmeAllNamespaceIds || (head.CDW10 & ~0xFu) != 0) {
    return std::nullopt;
  }
  const auto code = static_cast<uint8_t>(head.CDW10);
  if (code != kNvmeSelfTestShort && code != kNvmeSelfTestExtended && code != kNvmeSelfTestAbort) return std::nullopt;
  return code;
}

std::vector<uint8_t> NvmeProtocolCommandReply(std::span<const uint8_t> request, bool success) {
  std::vector<uint8_t> reply(request.begin(), request.end());
  auto command = ReadLayout<STORAGE_PROTOCOL_COMMAND>(request);
  command.ReturnStatus = success ? kStorageProtocolStatusSuccess : kStorageProtocolStatusError;
  WriteLayout(std::span<uint8_t>(reply), command);  // its command bytes are the request's own
  return reply;
}

}  // namespace bramlex::platform
