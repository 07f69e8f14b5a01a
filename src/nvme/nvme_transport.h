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
using NvmeSelfTestBlock = std::array<uint8_t, platform::kNvmeSelfTestLogSize>;

bool NvmeIdentifyController(platform::Platform& platform, platform::Handle device, NvmeIdentifyBlock& data);
bool NvmeIdentifyNamespace(platform::Platform& platform, platform::Handle device, NvmeIdentifyBlock& data);
bool NvmeReadHealthLog(platform::Platform& platform, platform::Handle device, NvmeHealthBlock& data);
// The Device Self-test log page (06h).
bool NvmeReadSelfTestLog(platform::Platform& platform, platform::Handle device, NvmeSelfTestBlock& data);
// Device Self-test for the whole controller through the storage protocol
// command: platform::kNvmeSelfTestShort, Extended or Abort. False when the
// request fails or the drive does not accept the command.
bool NvmeDeviceSelfTest(platform::Platform& platform, platform::Handle device, uint8_t code);

}  // namespace bramlex::nvme
