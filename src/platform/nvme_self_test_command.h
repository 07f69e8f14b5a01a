#pragma once
// The NVMe Device Self-test command as the storage protocol command request
// (IOCTL_STORAGE_PROTOCOL_COMMAND) carries it: a STORAGE_PROTOCOL_COMMAND laid
// out as the published Windows headers lay it out, followed by the 64-byte
// admin command. The program sends no other command this way; the backends
// refuse any other.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/erase_structs.h"
#include "platform/nvme_structs.h"

namespace bramlex::platform {

inline constexpr uint32_t kStorageProtocolStructureVersion = 1;
inline constexpr uint32_t kStorageProtocolCommandFlagAdapterRequest = 0x80000000u;
inline constexpr uint32_t kStorageProtocolSpecificNvmeAdminCommand = 1;
inline constexpr uint32_t kStorageProtocolStatusSuccess = 1;
inline constexpr uint32_t kStorageProtocolStatusError = 2;
inline constexpr uint32_t kNvmeCommandLength = 64;

inline constexpr uint8_t kNvmeAdminDeviceSelfTest = 0x14;
// Self-test codes (command dword 10, bits 3:0).
inline constexpr uint8_t kNvmeSelfTestShort = 0x1;
inline constexpr uint8_t kNvmeSelfTestExtended = 0x2;
inline constexpr uint8_t kNvmeSelfTestAbort = 0xF;

// IOCTL_STORAGE_PROTOCOL_COMMAND, STORAGE_PROTOCOL_COMMAND and kNvmeAllNamespaceIds: erase_structs.h.
inline constexpr uint32_t kProtocolCommandOffset = offsetof(STORAGE_PROTOCOL_COMMAND, Command);
static_assert(kProtocolCommandOffset == 80);

// The first 44 bytes of an NVMe admin command: opcode, flags, command id, namespace, ... command dword 10.
#pragma pack(push, 1)
struct NVME_ADMIN_COMMAND_HEAD {
  uint8_t OPC;
  uint8_t FLAGS;
  uint16_t CID;
  uint32_t NSID;
  uint8_t Reserved[32];
  uint32_t CDW10;
};
#pragma pack(pop)
static_assert(sizeof(NVME_ADMIN_COMMAND_HEAD) == 44);

// The whole request: the structure and the command, no data in or out.
std::vector<uint8_t> NvmeSelfTestRequestBytes(uint8_t code);

// The self-test code of a request that is a Device Self-test admin command
// for the whole controller with a known code, without data; nullopt for any
// other request.
std::optional<uint8_t> ParseNvmeSelfTestRequest(std::span<const uint8_t> request);

// The request given back with its ReturnStatus (success or error) set.
std::vector<uint8_t> NvmeProtocolCommandReply(std::span<const uint8_t> request, bool success);

}  // namespace bramlex::platform
