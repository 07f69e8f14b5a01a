#include "platform/nvme_protocol.h"

#include <algorithm>

namespace bramlex::platform {
namespace {

struct QueryHead {
  uint32_t PropertyId;
  uint32_t QueryType;
};
static_assert(sizeof(QueryHead) == kProtocolQueryDataOffset);

constexpr uint32_t kQueryDataStart = kProtocolQueryDataOffset + kProtocolDataOffset;
constexpr uint32_t kReplyDataStart = kProtocolReplyDataOffset + kProtocolDataOffset;
static_assert(kQueryDataStart == 48 && kReplyDataStart == 48);

STORAGE_PROTOCOL_SPECIFIC_DATA DescriptionOf(NvmeRequestKind kind) {
  STORAGE_PROTOCOL_SPECIFIC_DATA d{};
  d.ProtocolType = ProtocolTypeNvme;
  d.ProtocolDataOffset = kProtocolDataOffset;
  d.ProtocolDataLength = NvmeDataSize(kind);
  switch (kind) {
    case NvmeRequestKind::IdentifyController:
      d.DataType = NVMeDataTypeIdentify;
      d.ProtocolDataRequestValue = NVME_IDENTIFY_CNS_CONTROLLER;
      break;
    case NvmeRequestKind::IdentifyNamespace:
      d.DataType = NVMeDataTypeIdentify;
      d.ProtocolDataRequestValue = NVME_IDENTIFY_CNS_SPECIFIC_NAMESPACE;
      d.ProtocolDataRequestSubValue = kNvmeCurrentNamespace;
      break;
    case NvmeRequestKind::HealthLog:
      d.DataType = NVMeDataTypeLogPage;
      d.ProtocolDataRequestValue = NVME_LOG_PAGE_HEALTH_INFO;
      break;
    case NvmeRequestKind::SelfTestLog:
      d.DataType = NVMeDataTypeLogPage;
      d.ProtocolDataRequestValue = NVME_LOG_PAGE_DEVICE_SELF_TEST;
      break;
  }
  return d;
}

}  // namespace

uint32_t NvmeDataSize(NvmeRequestKind kind) {
  switch (kind) {
    case NvmeRequestKind::HealthLog: return kNvmeHealthLogSize;
    case NvmeRequestKind::SelfTestLog: return kNvmeSelfTestLogSize;
    default: return kNvmeIdentifySize;
  }
}

std::vector<uint8_t> NvmeQueryBytes(NvmeRequestKind kind) {
  // The controller's identity belongs to the adapter, the rest to the device.
  const uint32_t property = kind == NvmeRequestKind::IdentifyController ? StorageAdapterProtocolSpecificProperty
                                                                        : StorageDeviceProtocolSpecificProperty;
  std::vector<uint8_t> bytes(kQueryDataStart + NvmeDataSize(kind), 0);
  WriteLayout(std::span<uint8_t>(bytes), QueryHead{property, PropertyStandardQuery});
  WriteLayout(std::span<uint8_t>(bytes), DescriptionOf(kind), kProtocolQueryDataOffset);
  return bytes;
}

bool IsProtocolSpecificQuery(std::span<const uint8_t> query) {
  if (query.size() < sizeof(QueryHead)) return false;
  const auto head = ReadLayout<QueryHead>(query);
  return head.PropertyId == StorageAdapterProtocolSpecificProperty ||
         head.PropertyId == StorageDeviceProtocolSpecificProperty;
}

std::optional<NvmeRequest> ParseNvmeQuery(std::span<const uint8_t> query) {
  if (!IsProtocolSpecificQuery(query) || query.size() < kQueryDataStart) return std::nullopt;
  const auto head = ReadLayout<QueryHead>(query);
  const auto d = ReadLayout<STORAGE_PROTOCOL_SPECIFIC_DATA>(query, kProtocolQueryDataOffset);
  if (head.QueryType != PropertyStandardQuery || d.ProtocolType != ProtocolTypeNvme ||
      d.ProtocolDataOffset < kProtocolDataOffset) {
    return std::nullopt;
  }
  NvmeRequest request;
  if (d.DataType == NVMeDataTypeIdentify && d.ProtocolDataRequestValue == NVME_IDENTIFY_CNS_CONTROLLER) {
    request.kind = NvmeRequestKind::IdentifyController;
  } else if (d.DataType == NVMeDataTypeIdentify && d.ProtocolDataRequestValue == NVME_IDENTIFY_CNS_SPECIFIC_NAMESPACE) {
    request.kind = NvmeRequestKind::IdentifyNamespace;
    request.namespaceId = d.ProtocolDataRequestSubValue;
  } else if (d.DataType == NVMeDataTypeLogPage && d.ProtocolDataRequestValue == NVME_LOG_PAGE_HEALTH_INFO &&
             d.ProtocolDataRequestSubValue == 0 && d.ProtocolDataRequestSubValue2 == 0) {
    request.kind = NvmeRequestKind::HealthLog;
  } else if (d.DataType == NVMeDataTypeLogPage && d.ProtocolDataRequestValue == NVME_LOG_PAGE_DEVICE_SELF_TEST &&
             d.ProtocolDataRequestSubValue == 0 && d.ProtocolDataRequestSubValue2 == 0) {
    request.kind = NvmeRequestKind::SelfTestLog;
  } else {
    return std::nullopt;
  }
  request.length = d.ProtocolDataLength;
  if (request.length < NvmeDataSize(request.kind)) return std::nullopt;
  return request;
}

std::vector<uint8_t> NvmeReplyBytes(std::span<const uint8_t> query, std::span<const uint8_t> data) {
  STORAGE_PROTOCOL_DATA_DESCRIPTOR reply{};
  reply.Version = reply.Size = sizeof(STORAGE_PROTOCOL_DATA_DESCRIPTOR);
  reply.ProtocolSpecificData = ReadLayout<STORAGE_PROTOCOL_SPECIFIC_DATA>(query, kProtocolQueryDataOffset);
  reply.ProtocolSpecificData.ProtocolDataOffset = kProtocolDataOffset;
  reply.ProtocolSpecificData.ProtocolDataLength = static_cast<uint32_t>(data.size());
  std::vector<uint8_t> bytes(kReplyDataStart + data.size(), 0);
  WriteLayout(std::span<uint8_t>(bytes), reply);
  std::copy(data.begin(), data.end(), bytes.begin() + kReplyDataStart);
  return bytes;
}

std::optional<std::span<const uint8_t>> NvmeReplyData(std::span<const uint8_t> reply, uint32_t size) {
  if (reply.size() < sizeof(STORAGE_PROTOCOL_DATA_DESCRIPTOR)) return std::nullopt;
  const auto descriptor = ReadLayout<STORAGE_PROTOCOL_DATA_DESCRIPTOR>(reply);
  if (descriptor.Version != sizeof(STORAGE_PROTOCOL_DATA_DESCRIPTOR) ||
      descriptor.Size != sizeof(STORAGE_PROTOCOL_DATA_DESCRIPTOR)) {
    return std::nullopt;
  }
  const STORAGE_PROTOCOL_SPECIFIC_DATA& d = descriptor.ProtocolSpecificData;
  const uint64_t begin = uint64_t{kProtocolReplyDataOffset} + d.ProtocolDataOffset;
  if (d.ProtocolDataOffset < kProtocolDataOffset || d.ProtocolDataLength < size || begin + size > reply.size()) {
    return std::nullopt;
  }
  return reply.subspan(static_cast<std::size_t>(begin), size);
}

}  // namespace bramlex::platform
