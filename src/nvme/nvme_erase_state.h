#pragma once
// What an NVMe drive says about its own erase: the sanitize kinds and the
// secure-erase settings of Format NVM it supports (SANICAP, OACS, FNA), its
// active namespaces, and the Sanitize Status log page; the reads of the log
// and of the namespace list.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "nvme/nvme_transport.h"
#include "platform/erase_structs.h"
#include "platform/platform.h"

namespace bramlex::nvme {

using NvmeSanitizeLogBlock = std::array<uint8_t, platform::kNvmeSanitizeLogSize>;

struct NvmeEraseCapabilities {
  bool sanitizeCrypto = false;
  bool sanitizeBlock = false;
  bool sanitizeOverwrite = false;
  bool noDeallocateInhibited = false;     // SANICAP bit 29
  uint8_t noDeallocateModifiesMedia = 0;  // SANICAP bits 31:30
  bool formatNvm = false;                 // OACS bit 1
  bool formatAllNamespaces = false;       // FNA bit 0: a format applies to every namespace
  bool eraseAllNamespaces = false;        // FNA bit 1: a secure erase applies to every namespace
  bool formatCrypto = false;              // FNA bit 2: crypto erase as part of a format
  uint32_t namespaceCount = 0;            // NN

  bool AnySanitize() const { return sanitizeCrypto || sanitizeBlock || sanitizeOverwrite; }
};

NvmeEraseCapabilities DecodeNvmeEraseCapabilities(const NvmeIdentifyBlock& controller);

enum class NvmeSanitizeState { NeverSanitized, Completed, InProgress, Failed, CompletedNoDeallocate, Unknown };

struct NvmeSanitizeStatus {
  NvmeSanitizeState state = NvmeSanitizeState::Unknown;
  uint32_t progress = 0;  // of 65536, while in progress
  uint32_t overwritePassesDone = 0;
  bool globalDataErased = false;
  uint32_t lastCommandDword10 = 0;
  // The drive's estimates in seconds; none where it reports none.
  std::optional<uint32_t> overwriteSeconds, blockEraseSeconds, cryptoEraseSeconds;

  double Percent() const { return progress * 100.0 / 65536.0; }
};

NvmeSanitizeStatus DecodeNvmeSanitizeLog(const NvmeSanitizeLogBlock& block);

bool NvmeReadSanitizeLog(platform::Platform& platform, platform::Handle device, NvmeSanitizeLogBlock& block);
// The active namespace identifiers, in order; false when the list cannot be read.
bool NvmeReadActiveNamespaces(platform::Platform& platform, platform::Handle device, std::vector<uint32_t>& ids);

// "never_sanitized", "completed", "in_progress", "failed", "completed_no_deallocate", "unknown".
const char* SanitizeStateKey(NvmeSanitizeState state);

}  // namespace bramlex::nvme
