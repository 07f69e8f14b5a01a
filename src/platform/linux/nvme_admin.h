#pragma once
// The NVMe requests of the storage property query, carried out with the
// kernel's NVMe admin pass-through (NVME_IOCTL_ADMIN_CMD) on a namespace or
// controller node. Only the reads the query can ask for go out: Identify
// Controller, Identify Namespace and Get Log Page 02h and 06h; and of the
// storage protocol commands only Device Self-test (short, extended, abort) for
// the whole controller. Every other request is refused before anything
// reaches the drive.

#include <cstdint>
#include <linux/nvme_ioctl.h>
#include <span>
#include <vector>

#include "platform/nvme_protocol.h"

namespace bramlex::platform::linuxbackend {

inline constexpr uint8_t kNvmeAdminGetLogPage = 0x02;
inline constexpr uint8_t kNvmeAdminIdentify = 0x06;
// The whole controller, for the health log.
inline constexpr uint32_t kNvmeAllNamespaces = 0xFFFFFFFFu;
inline constexpr unsigned kNvmeAdminTimeoutMs = 10000;

// The admin command that reads what `request` asks for into `data` (which
// holds at least NvmeDataSize(request.kind) bytes). `nodeNamespace` is the
// namespace of the node the command goes to (0 for a controller node); it
// stands in for a request that names none.
nvme_admin_cmd AdminCommandFor(const NvmeRequest& request, uint32_t nodeNamespace, std::span<uint8_t> data);

struct NvmeQueryAnswer {
  int err = 0;                 // 0, or the -errno of the failure (-EINVAL: a request that is refused)
  std::vector<uint8_t> reply;  // the protocol data descriptor and the data
};

// Answers a protocol-specific property query on the open node `fd`.
NvmeQueryAnswer AnswerNvmeQuery(int fd, std::span<const uint8_t> query);

// The Device Self-test admin command with `code` (platform::kNvmeSelfTestShort,
// Extended, Abort) for the whole controller.
nvme_admin_cmd SelfTestCommandFor(uint8_t code);

// Carries out a storage protocol command request on `fd`: the reply is the
// request with its return status; err -EINVAL for a request that is refused.
NvmeQueryAnswer AnswerNvmeProtocolCommand(int fd, std::span<const uint8_t> request);

}  // namespace bramlex::platform::linuxbackend
