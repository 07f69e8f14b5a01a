#pragma once
// The three NVMe reads the program makes of the chosen drive, through the
// storage property query: Identify Controller, Identify Namespace (the
// namespace behind the handle) and the SMART / Health log page. Each reports
// failure only by its false result and leaves the caller's block as it was.

#include <array>
#include <cstdint>

#include "platform/nvme_structs.h"
#include "platform/platform.h"

namespace bramlex::nvme {

using NvmeIdentifyBlock = std::array<uint8_t, platform::kNvmeIdentifySize>;
using NvmeHealthBlock = std::array<uint8_t, platform::kNvmeHealthLogSize>;

bool NvmeIdentifyController(platform::Platform& platform, platform::Handle device, NvmeIdentifyBlock& data);
bool NvmeIdentifyNamespace(platform::Platform& platform, platform::Handle device, NvmeIdentifyBlock& data);
bool NvmeReadHealthLog(platform::Platform& platform, platform::Handle device, NvmeHealthBlock& data);

}  // namespace bramlex::nvme
