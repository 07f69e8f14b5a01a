#include "platform/nvme_erase_protocol.h"

#include <algorithm>

namespace bramlex::platform {
namespace {

struct QueryHead {
  uint32_t PropertyId;
  uint32_t QueryType;
};
constexpr uint32_t kQueryDataStart = kProtocolQueryDataOffset + kProtocolDataOffset;

STORAGE_PROTOCOL_SPECIFIC_DATA DescriptionOf(NvmeEraseQuery query) {
  STORAGE_PROTOCOL_SPECIFIC_DATA d{};
  d.ProtocolType = ProtocolTypeNvme;
  d.ProtocolDataOffset = kProtocolDataOffset;
  d.ProtocolDataLength = NvmeEraseQueryDataSize(query);
  if (query == NvmeEraseQuery::SanitizeStatusLog) {
    d.DataType = NVMeDataTypeLogPage;
    d.ProtocolDataRequestValue = NVME_LOG_PAGE_SANITIZE_STATUS;
  } else {
    d.DataType = NVMeDataTypeIdentify;
    d.ProtocolDataRequestValue = NVME_IDENTIFY_CNS_ACTIVE_NAMESPACES;
  }
  return d;
}

}  // namespace

uint32_t NvmeEraseQueryDataSize(NvmeEraseQuery query) {
  return query == NvmeEraseQuery::SanitizeStatusLog ? kNvmeSanitizeLogSize : kNvmeIdentifySize;
}

std::vector<uint8_t> NvmeEraseQueryBytes(NvmeEraseQuery query) {
  // The sanitize state and the namespaces belong to the controller: the adapter.
  std::vector<uint8_t> bytes(kQueryDataStart + NvmeEraseQueryDataSize(query), 0);
  WriteLayout(std::span<uint8_t>(bytes), QueryHead{StorageAdapterProtocolSpecificProperty, PropertyStandardQuery});
  WriteLayout(std::span<uint8_t>(bytes), DescriptionOf(query), kProtocolQueryDataOffset);
  return bytes;
}

std::optional<NvmeEraseQuery> ParseNvmeEraseQuery(std::span<const uint8_t> query) {
  if (query.size() < kQueryDataStart) return std::nullopt;
  const auto head = ReadLayout<QueryHead>(query);
  const auto d = ReadLayout<STORAGE_PROTOCOL_SPECIFIC_DATA>(query, kProtocolQueryDataOffset);
  if ((head.PropertyId != StorageAdapterProtocolSpecificProperty &&
       head.PropertyId != StorageDeviceProtocolSpecificProperty) ||
      head.QueryType != PropertyStandardQuery || d.ProtocolType != ProtocolTypeNvme ||
      d.ProtocolDataOffset < kProtocolDataOffset) {
    return std::nullopt;
  }
  std::optional<NvmeEraseQuery> found;
  if (d.DataType == NVMeDataTypeLogPage && d.ProtocolDataRequestValue == NVME_LOG_PAGE_SANITIZE_STATUS &&
      d.ProtocolDataRequestSubValue == 0 && d.ProtocolDataRequestSubValue2 == 0) {
    found = NvmeEraseQuery::SanitizeStatusLog;
  } else if (d.DataType == NVMeDataTypeIdentify && d.ProtocolDataRequestValue == NVME_IDENTIFY_CNS_ACTIVE_NAMESPACES) {
    found = NvmeEraseQuery::ActiveNamespaces;
  }
  if (!found || d.ProtocolDataLength < NvmeEraseQueryDataSize(*found) ||
      query.size() < kProtocolQueryDataOffset + uint64_t{d.ProtocolDataOffset} + NvmeEraseQueryDataSize(*found)) {
    return std::nullopt;
  }
  return found;
}

NVME_COMMAND SanitizeCommand(uint32_t action, bool allowUnrestrictedExit, uint32_t overwritePasses,
                             uint32_t overwritePattern) {
  NVME_COMMAND c{};
  c.OPC = kNvmeAdminSanitize;
  c.CDW10 = action & 0x7;
  if (allowUnrestrictedExit) c.CDW10 |= kSanitizeAllowUnrestrictedExit;
  if (action == kSanitizeActionOverwrite) {
    c.CDW10 |= (overwritePasses & 0xF) << kSanitizeOverwritePassShift;
    c.CDW11 = overwritePattern;
  }
  return c;
}

NVME_COMMAND FormatCommand(uint32_t namespaceId, uint32_t lbaFormat, uint32_t secureErase) {
  NVME_COMMAND c{};
  c.OPC = kNvmeAdminFormatNvm;
  c.NSID = namespaceId;
  c.CDW10 = (lbaFormat & 0xF) | ((lbaFormat >> 4 & 0x3) << 12) | (secureErase & 0x7) << kFormatSesShift;
  return c;
}

STORAGE_REINITIALIZE_MEDIA ReinitializeMediaRequest(uint32_t sanitizeMethod, uint32_t timeoutSeconds,
                                                    bool disallowUnrestrictedExit) {
  STORAGE_REINITIALIZE_MEDIA r{};
  r.Version = r.Size = sizeof(STORAGE_REINITIALIZE_MEDIA);
  r.TimeoutInSeconds = timeoutSeconds;
  r.SanitizeOption = (sanitizeMethod & kSanitizeOptionMethodMask) |
                     (disallowUnrestrictedExit ? kSanitizeOptionDisallowUnrestrictedExit : 0);
  return r;
}

std::optional<NVME_COMMAND> SanitizeOfReinitialize(std::span<const uint8_t> request) {
  if (request.size() < sizeof(STORAGE_REINITIALIZE_MEDIA)) return std::nullopt;
  const auto r = ReadLayout<STORAGE_REINITIALIZE_MEDIA>(request);
  if (r.Version != sizeof r || r.Size != sizeof r) return std::nullopt;
  const bool unrestricted = (r.SanitizeOption & kSanitizeOptionDisallowUnrestrictedExit) == 0;
  switch (r.SanitizeOption & kSanitizeOptionMethodMask) {
    case StorageSanitizeMethodBlockErase: return SanitizeCommand(kSanitizeActionBlockErase, unrestricted);
    case StorageSanitizeMethodCryptoErase: return SanitizeCommand(kSanitizeActionCryptoErase, unrestricted);
    default: return std::nullopt;
  }
}

std::vector<uint8_t> ProtocolCommandBytes(const NVME_COMMAND& command, uint32_t timeoutSeconds) {
  STORAGE_PROTOCOL_COMMAND head{};
  head.Version = STORAGE_PROTOCOL_STRUCTURE_VERSION;
  head.Length = sizeof(STORAGE_PROTOCOL_COMMAND);
  head.ProtocolType = ProtocolTypeNvme;
  head.Flags = STORAGE_PROTOCOL_COMMAND_FLAG_ADAPTER_REQUEST;
  head.CommandLength = STORAGE_PROTOCOL_COMMAND_LENGTH_NVME;
  head.TimeOutValue = timeoutSeconds;
  head.CommandSpecific = STORAGE_PROTOCOL_SPECIFIC_NVME_ADMIN_COMMAND;
  std::vector<uint8_t> bytes(kProtocolCommandHeadSize + sizeof(NVME_COMMAND), 0);
  WriteLayout(std::span<uint8_t>(bytes), head);
  WriteLayout(std::span<uint8_t>(bytes), command, kProtocolCommandHeadSize);
  return bytes;
}

std::optional<ProtocolCommandRequest> ParseProtocolCommand(std::span<const uint8_t> request) {
  if (request.size() < kProtocolCommandHeadSize + sizeof(NVME_COMMAND)) return std::nullopt;
  const auto head = ReadLayout<STORAGE_PROTOCOL_COMMAND>(request);
  if (head.Version != STORAGE_PROTOCOL_STRUCTURE_VERSION || head.Length != sizeof(STORAGE_PROTOCOL_COMMAND) ||
      head.ProtocolType != ProtocolTypeNvme || head.CommandLength != STORAGE_PROTOCOL_COMMAND_LENGTH_NVME ||
      head.CommandSpecific != STORAGE_PROTOCOL_SPECIFIC_NVME_ADMIN_COMMAND || head.DataToDeviceTransferLength != 0 ||
      head.DataFromDeviceTransferLength != 0) {
    return std::nullopt;
  }
  return ProtocolCommandRequest{ReadLayout<NVME_COMMAND>(request, kProtocolCommandHeadSize), head.TimeOutValue};
}

std::vector<uint8_t> ProtocolCommandReply(std::span<const uint8_t> request, uint32_t returnStatus,
                                          uint32_t nvmeStatus) {
  std::vector<uint8_t> bytes(request.begin(), request.end());
  auto head = ReadLayout<STORAGE_PROTOCOL_COMMAND>(request);
  head.ReturnStatus = returnStatus;
  head.ErrorCode = nvmeStatus;
  WriteLayout(std::span<uint8_t>(bytes), head, 0);
  // The head's last bytes overlap the command: put the command back.
  std::copy(request.begin() + kProtocolCommandHeadSize, request.end(), bytes.begin() + kProtocolCommandHeadSize);
  return bytes;
}

}  // namespace bramlex::platform
