#pragma once
// The NVMe requests that travel in the storage property query: how the program
// builds one, how a backend reads it back, and how the backend builds its reply.
// Only four requests exist here, all of them reads: Identify Controller,
// Identify Namespace, the SMART / Health log page and the Device Self-test log page.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/nvme_structs.h"

namespace bramlex::platform {

enum class NvmeRequestKind { IdentifyController, IdentifyNamespace, HealthLog, SelfTestLog };

struct NvmeRequest {
  NvmeRequestKind kind = NvmeRequestKind::IdentifyController;
  uint32_t namespaceId = kNvmeCurrentNamespace;  // Identify Namespace only
  uint32_t length = 0;                           // bytes the requester has room for after the description

  bool operator==(const NvmeRequest&) const = default;
};

// The data block a request reads: 4096 bytes for Identify, 512 for the health
// log page, 564 for the self-test log page.
uint32_t NvmeDataSize(NvmeRequestKind kind);

// The whole query buffer: the property query, the protocol description and
// room for the data. It serves as input and output of the request.
std::vector<uint8_t> NvmeQueryBytes(NvmeRequestKind kind);

// Whether a property query asks for protocol-specific data at all.
bool IsProtocolSpecificQuery(std::span<const uint8_t> query);

// The request a protocol-specific query stands for; nullopt for every other
// protocol, data type, CNS, log page or offset, and for a query too short to
// hold its description or its data.
std::optional<NvmeRequest> ParseNvmeQuery(std::span<const uint8_t> query);

// The reply to `query` carrying `data`: the protocol data descriptor and the
// data right after its description.
std::vector<uint8_t> NvmeReplyBytes(std::span<const uint8_t> query, std::span<const uint8_t> data);

// The data of a reply, when the descriptor is whole and the data lie within
// the `returned` bytes and fill at least `size` bytes.
std::optional<std::span<const uint8_t>> NvmeReplyData(std::span<const uint8_t> reply, uint32_t size);

}  // namespace bramlex::platform
