/*
 * Turns storage property queries and protocol command requests into NVMe admin commands and sends
 * them through the kernel's pass-through ioctl. Both entry points parse the request first and
 * return -EINVAL without sending an admin command when it does not parse. Then a builder fills the
 * command, the ioctl runs it, and the reply is made from the request bytes. Nothing is kept
 * between calls.
 */
#include "platform/linux/nvme_admin.h"

#include <cerrno>
#include <sys/ioctl.h>

#include "platform/nvme_self_test_command.h"

namespace bramlex::platform::linuxbackend {
namespace {

// The namespace behind a node; 0 for a controller node or on failure.
uint32_t NamespaceOfNode(int fd) {
  const int id = ioctl(fd, NVME_IOCTL_ID);
  return id > 0 ? static_cast<uint32_t>(id) : 0;
}

}  // namespace

nvme_admin_cmd AdminCommandFor(const NvmeRequest& request, uint32_t nodeNamespace, std::span<uint8_t> data) {
  nvme_admin_cmd cmd{};
  const uint32_t size = NvmeDataSize(request.kind);
  // The command carries a bare address that the kernel writes to during the ioctl, so the buffer
  // must outlive that call.
  cmd.addr = reinterpret_cast<uintptr_t>(data.data());
  cmd.data_len = size;
  cmd.timeout_ms = kNvmeAdminTimeoutMs;
  switch (request.kind) {
    case NvmeRequestKind::IdentifyController:
      cmd.opcode = kNvmeAdminIdentify;
      cmd.cdw10 = NVME_IDENTIFY_CNS_CONTROLLER;
      break;
    case NvmeRequestKind::IdentifyNamespace:
      cmd.opcode = kNvmeAdminIdentify;
      cmd.nsid = request.namespaceId != kNvmeCurrentNamespace ? request.namespaceId : nodeNamespace;
      cmd.cdw10 = NVME_IDENTIFY_CNS_SPECIFIC_NAMESPACE;
      break;
    case NvmeRequestKind::HealthLog:
    case NvmeRequestKind::SelfTestLog: {
      cmd.opcode = kNvmeAdminGetLogPage;
      cmd.nsid = kNvmeAllNamespaces;
      // The log length is sent as a count of 4-byte words less one. A size of 512 bytes would give
      // 127 (0x7F): its low 16 bits fill the upper half of cdw10, above the page number, and cdw11
      // gets the remaining bits, here 0.
      const uint32_t dwordsLessOne = size / 4 - 1;
      const uint32_t page =
          request.kind == NvmeRequestKind::HealthLog ? NVME_LOG_PAGE_HEALTH_INFO : NVME_LOG_PAGE_DEVICE_SELF_TEST;
      cmd.cdw10 = ((dwordsLessOne & 0xFFFFu) << 16) | page;
      cmd.cdw11 = dwordsLessOne >> 16;
      break;
    }
  }
  return cmd;
}

NvmeQueryAnswer AnswerNvmeQuery(int fd, std::span<const uint8_t> query) {
  const auto request = ParseNvmeQuery(query);
  if (!request) return {-EINVAL, {}};
  const uint32_t nodeNamespace = NamespaceOfNode(fd);
  // A namespace node answers for its own namespace only.
  if (request->kind == NvmeRequestKind::IdentifyNamespace && request->namespaceId == kNvmeCurrentNamespace &&
      nodeNamespace == 0) {
    return {-EINVAL, {}};
  }
  std::vector<uint8_t> data(NvmeDataSize(request->kind), 0);
  nvme_admin_cmd cmd = AdminCommandFor(*request, nodeNamespace, data);
  const int rc = ioctl(fd, NVME_IOCTL_ADMIN_CMD, &cmd);
  if (rc < 0) return {-errno, {}};
  if (rc > 0) return {EIO, {}};  // the drive completed the command with an NVMe error status
  return {0, NvmeReplyBytes(query, data)};
}

// Transfers no data, so addr and data_len keep the zeros of the initialisation.
nvme_admin_cmd SelfTestCommandFor(uint8_t code) {
  nvme_admin_cmd cmd{};
  cmd.opcode = kNvmeAdminDeviceSelfTest;
  cmd.nsid = kNvmeAllNamespaceIds;
  cmd.cdw10 = code;
  cmd.timeout_ms = kNvmeAdminTimeoutMs;
  return cmd;
}

// A positive ioctl result is the drive's own status and still gives err 0; only a refused request
// or a failed ioctl leaves the reply empty.
NvmeQueryAnswer AnswerNvmeProtocolCommand(int fd, std::span<const uint8_t> request) {
  const auto code = ParseNvmeSelfTestRequest(request);
  if (!code) return {-EINVAL, {}};
  nvme_admin_cmd cmd = SelfTestCommandFor(*code);
  const int rc = ioctl(fd, NVME_IOCTL_ADMIN_CMD, &cmd);
  if (rc < 0) return {-errno, {}};
  // A status from the drive (a test already running, no self-tests) completes the request with an error status.
  return {0, NvmeProtocolCommandReply(request, rc == 0)};
}

}  // namespace bramlex::platform::linuxbackend
