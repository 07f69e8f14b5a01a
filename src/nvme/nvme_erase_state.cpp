#include "nvme/nvme_erase_state.h"

#include <algorithm>

#include "platform/nvme_erase_protocol.h"
#include "platform/nvme_protocol.h"

namespace bramlex::nvme {
namespace {

using platform::NvmeEraseQuery;

template <std::size_t N>
bool Query(platform::Platform& platform, platform::Handle device, NvmeEraseQuery query, std::array<uint8_t, N>& data) {
  std::vector<uint8_t> buffer = platform::NvmeEraseQueryBytes(query);
  const std::vector<uint8_t> request = buffer;
  uint32_t returned = 0;
  const auto size = static_cast<uint32_t>(buffer.size());
  if (!platform.DeviceIoControl(device, platform::IOCTL_STORAGE_QUERY_PROPERTY, request.data(), size, buffer.data(),
                                size, &returned)) {
    return false;
  }
  const auto reply = std::span<const uint8_t>(buffer).first(std::min<std::size_t>(returned, buffer.size()));
  const auto block = platform::NvmeReplyData(reply, static_cast<uint32_t>(N));
  if (!block) return false;
  std::copy(block->begin(), block->end(), data.begin());
  return true;
}

std::optional<uint32_t> Estimate(uint32_t seconds) {
  return seconds == 0xFFFFFFFFu ? std::nullopt : std::optional<uint32_t>(seconds);
}

}  // namespace

NvmeEraseCapabilities DecodeNvmeEraseCapabilities(const NvmeIdentifyBlock& controller) {
  const auto c = platform::ReadLayout<platform::NVME_IDENTIFY_CONTROLLER_DATA>(controller);
  NvmeEraseCapabilities caps;
  caps.sanitizeCrypto = (c.SANICAP & platform::kSanicapCryptoErase) != 0;
  caps.sanitizeBlock = (c.SANICAP & platform::kSanicapBlockErase) != 0;
  caps.sanitizeOverwrite = (c.SANICAP & platform::kSanicapOverwrite) != 0;
  caps.noDeallocateInhibited = (c.SANICAP & platform::kSanicapNoDeallocateInhibited) != 0;
  caps.noDeallocateModifiesMedia = static_cast<uint8_t>(c.SANICAP >> platform::kSanicapNoDeallocateModifiesMediaShift);
  caps.formatNvm = (c.OACS & platform::kOacsFormatNvm) != 0;
  caps.formatAllNamespaces = (c.FNA & platform::kFnaFormatAllNamespaces) != 0;
  caps.eraseAllNamespaces = (c.FNA & platform::kFnaEraseAllNamespaces) != 0;
  caps.formatCrypto = (c.FNA & platform::kFnaCryptoEraseSupported) != 0;
  caps.namespaceCount = c.NN;
  return caps;
}

NvmeSanitizeStatus DecodeNvmeSanitizeLog(const NvmeSanitizeLogBlock& block) {
  const auto log = platform::ReadLayout<platform::NVME_SANITIZE_STATUS_LOG>(block);
  NvmeSanitizeStatus status;
  switch (log.SSTAT & platform::kSanitizeStatusMask) {
    case platform::kSanitizeNeverSanitized: status.state = NvmeSanitizeState::NeverSanitized; break;
    case platform::kSanitizeCompleted: status.state = NvmeSanitizeState::Completed; break;
    case platform::kSanitizeInProgress: status.state = NvmeSanitizeState::InProgress; break;
    case platform::kSanitizeFailed: status.state = NvmeSanitizeState::Failed; break;
    case platform::kSanitizeCompletedNoDeallocate: status.state = NvmeSanitizeState::CompletedNoDeallocate; break;
    default: status.state = NvmeSanitizeState::Unknown; break;
  }
  status.progress = status.state == NvmeSanitizeState::InProgress ? log.SPROG : 0;
  status.overwritePassesDone = (log.SSTAT >> 3) & 0x1F;
  status.globalDataErased = (log.SSTAT & platform::kSanitizeGlobalDataErased) != 0;
  status.lastCommandDword10 = log.SCDW10;
  status.overwriteSeconds = Estimate(log.EstimatedTimeForOverwrite);
  status.blockEraseSeconds = Estimate(log.EstimatedTimeForBlockErase);
  status.cryptoEraseSeconds = Estimate(log.EstimatedTimeForCryptoErase);
  return status;
}

bool NvmeReadSanitizeLog(platform::Platform& platform, platform::Handle device, NvmeSanitizeLogBlock& block) {
  return Query(platform, device, NvmeEraseQuery::SanitizeStatusLog, block);
}

bool NvmeReadActiveNamespaces(platform::Platform& platform, platform::Handle device, std::vector<uint32_t>& ids) {
  NvmeIdentifyBlock block{};
  if (!Query(platform, device, NvmeEraseQuery::ActiveNamespaces, block)) return false;
  const auto list = platform::ReadLayout<platform::NVME_ACTIVE_NAMESPACE_LIST>(block);
  ids.clear();
  for (const uint32_t id : list.NSID) {
    if (id == 0) break;
    ids.push_back(id);
  }
  return true;
}

const char* SanitizeStateKey(NvmeSanitizeState state) {
  switch (state) {
    case NvmeSanitizeState::NeverSanitized: return "never_sanitized";
    case NvmeSanitizeState::Completed: return "completed";
    case NvmeSanitizeState::InProgress: return "in_progress";
    case NvmeSanitizeState::Failed: return "failed";
    case NvmeSanitizeState::CompletedNoDeallocate: return "completed_no_deallocate";
    case NvmeSanitizeState::Unknown: break;
  }
  return "unknown";
}

}  // namespace bramlex::nvme
