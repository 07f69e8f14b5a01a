#pragma once
// The NVMe requests of the drive's own erase, in their Windows shape: the two
// reads it adds to the storage property query (the Sanitize Status log page
// and the active namespace list), the sanitize kinds that travel as storage
// re-initialize media, and the admin commands that travel inside the storage
// protocol command (Sanitize with overwrite, Format NVM). Both backends read
// the requests back with the same functions.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/erase_structs.h"

namespace bramlex::platform {

enum class NvmeEraseQuery { SanitizeStatusLog, ActiveNamespaces };

uint32_t NvmeEraseQueryDataSize(NvmeEraseQuery query);
// The whole query buffer, input and output of the request.
std::vector<uint8_t> NvmeEraseQueryBytes(NvmeEraseQuery query);
// The read a protocol-specific property query stands for, when it is one of these two.
std::optional<NvmeEraseQuery> ParseNvmeEraseQuery(std::span<const uint8_t> query);

// The admin commands, as nvme-cli builds them.
NVME_COMMAND SanitizeCommand(uint32_t action, bool allowUnrestrictedExit, uint32_t overwritePasses = 1,
                             uint32_t overwritePattern = 0);
NVME_COMMAND FormatCommand(uint32_t namespaceId, uint32_t lbaFormat, uint32_t secureErase);

// Storage re-initialize media of an NVMe sanitize kind (block or crypto erase),
// in restricted completion mode unless asked otherwise.
STORAGE_REINITIALIZE_MEDIA ReinitializeMediaRequest(uint32_t sanitizeMethod, uint32_t timeoutSeconds,
                                                    bool disallowUnrestrictedExit = true);
// The Sanitize command such a request stands for; nullopt for the default
// method and anything that is not one whole request.
std::optional<NVME_COMMAND> SanitizeOfReinitialize(std::span<const uint8_t> request);

// A storage protocol command carrying an NVMe admin command without data.
std::vector<uint8_t> ProtocolCommandBytes(const NVME_COMMAND& command, uint32_t timeoutSeconds);
struct ProtocolCommandRequest {
  NVME_COMMAND command{};
  uint32_t timeoutSeconds = 0;
};
// The admin command of a request, when it is a whole NVMe admin request without data.
std::optional<ProtocolCommandRequest> ParseProtocolCommand(std::span<const uint8_t> request);
// The reply to a request: its head with the outcome, then the command.
std::vector<uint8_t> ProtocolCommandReply(std::span<const uint8_t> request, uint32_t returnStatus, uint32_t nvmeStatus);

}  // namespace bramlex::platform
