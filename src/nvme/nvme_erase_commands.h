#pragma once
// The NVMe erase commands: Sanitize (block and crypto erase as storage
// re-initialize media, overwrite in the storage protocol command) and Format
// NVM with a secure-erase setting (in the storage protocol command).

#include <cstdint>

#include "platform/platform.h"

namespace bramlex::nvme {

enum class NvmeSanitizeKind { Crypto, Block, Overwrite };

struct NvmeCommandOutcome {
  bool sent = false;        // the request went through the driver
  uint32_t error = 0;       // the platform's error when it did not
  uint32_t nvmeStatus = 0;  // the drive's completion status (0: success), when known
  bool ok() const { return sent && nvmeStatus == 0; }
};

// Starts a sanitize in restricted completion mode (a failed one is left only
// by a sanitize that succeeds), deallocation allowed; overwrite writes one
// pass of zeros. The drive goes on in the background.
NvmeCommandOutcome NvmeStartSanitize(platform::Platform& platform, platform::Handle device, NvmeSanitizeKind kind,
                                     uint32_t timeoutSeconds);

// Format NVM of namespace `namespaceId` keeping LBA format `lbaFormat`, with
// secure-erase setting 1 (user data) or 2 (crypto); returns when the drive has finished.
NvmeCommandOutcome NvmeFormatWithErase(platform::Platform& platform, platform::Handle device, uint32_t namespaceId,
                                       uint32_t lbaFormat, uint32_t secureErase, uint32_t timeoutSeconds);

}  // namespace bramlex::nvme
