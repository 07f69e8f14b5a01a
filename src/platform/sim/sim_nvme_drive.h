#pragma once
// A simulated NVMe drive behind a drive's control requests: it answers the
// protocol-specific storage property queries (Identify Controller, Identify
// Namespace, the SMART / Health log page, the Device Self-test log page) as a
// Windows NVMe driver does, from its data blocks, and the Device Self-test
// command of the storage protocol command request. Standard property queries
// are left to the drive's defaults.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/nvme_structs.h"
#include "platform/sim/sim_erase.h"
#include "platform/sim/sim_machine.h"

namespace bramlex::platform::sim {

struct SimNvmeDevice {
  std::array<uint8_t, kNvmeIdentifySize> controller{};
  std::optional<std::array<uint8_t, kNvmeIdentifySize>> ns;       // none: Identify Namespace is refused
  std::optional<std::array<uint8_t, kNvmeHealthLogSize>> health;  // none: the log page is refused
  // The Device Self-test log; none: the drive has no self-tests (the command
  // and the log are refused). A started test goes half of the way at each
  // read of the log, then ends with `selfTestResult` (0: no error; 7: a
  // segment failed at `selfTestFailingLba`) and becomes the log's newest
  // entry at the power-on hours of the health log; the abort ends it with result 1.
  std::optional<std::array<uint8_t, kNvmeSelfTestLogSize>> selfTestLog;
  uint8_t selfTestResult = 0;
  uint64_t selfTestFailingLba = 0;
  // The drive's own erase: Sanitize (storage re-initialize media, or Sanitize
  // in the storage protocol command), Format NVM, the Sanitize Status log and
  // the active namespace list. None: the log and the commands are refused;
  // the list names namespace 1.
  std::shared_ptr<SimEraseDrive> erase;
};

IoctlHandler NvmeDriveHandler(const std::shared_ptr<SimNvmeDevice>& device);

}  // namespace bramlex::platform::sim
