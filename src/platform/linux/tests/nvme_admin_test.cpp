// The admin commands that carry the NVMe property queries: each request
// becomes exactly one read command, and nothing else reaches the drive.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/nvme_admin.h"

namespace bramlex::platform::linuxbackend {
namespace {

TEST(NvmeAdmin, EachRequestIsOneReadCommand) {
  std::vector<uint8_t> data(4096);
  const struct {
    NvmeRequest request;
    uint8_t opcode;
    uint32_t nsid, cdw10, length;
  } cases[] = {
      {{NvmeRequestKind::IdentifyController, 0, 4096}, 0x06, 0, 1, 4096},
      {{NvmeRequestKind::IdentifyNamespace, 0, 4096}, 0x06, 3, 0, 4096},  // the node's namespace
      {{NvmeRequestKind::IdentifyNamespace, 2, 4096}, 0x06, 2, 0, 4096},
      // 128 dwords less one in the upper half, log 02h in the lower; the whole controller.
      {{NvmeRequestKind::HealthLog, 0, 512}, 0x02, 0xFFFFFFFFu, (127u << 16) | 0x02, 512},
  };
  for (const auto& c : cases) {
    const nvme_admin_cmd cmd = AdminCommandFor(c.request, 3, data);
    EXPECT_EQ(cmd.opcode, c.opcode);
    EXPECT_EQ(cmd.nsid, c.nsid);
    EXPECT_EQ(cmd.cdw10, c.cdw10);
    EXPECT_EQ(cmd.cdw11, 0u);
    EXPECT_EQ(cmd.data_len, c.length);
    EXPECT_EQ(cmd.addr, reinterpret_cast<uintptr_t>(data.data()));
    EXPECT_EQ(cmd.metadata_len, 0u);
    EXPECT_GT(cmd.timeout_ms, 0u);
  }
}

TEST(NvmeAdmin, RefusesOtherQueriesWithoutTouchingTheDevice) {
  // /dev/null would answer any ioctl with ENOTTY: EINVAL shows that none was sent.
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> featureQuery = NvmeQueryBytes(NvmeRequestKind::HealthLog);
  WriteLayout(std::span<uint8_t>(featureQuery), uint32_t{3}, 12);  // NVMeDataTypeFeature
  EXPECT_EQ(AnswerNvmeQuery(fd, featureQuery).err, EINVAL);
  // Identify Namespace on a node without a namespace.
  EXPECT_EQ(AnswerNvmeQuery(fd, NvmeQueryBytes(NvmeRequestKind::IdentifyNamespace)).err, EINVAL);
  // A well-formed read goes out and fails as the node answers it.
  EXPECT_EQ(AnswerNvmeQuery(fd, NvmeQueryBytes(NvmeRequestKind::HealthLog)).err, ENOTTY);
  close(fd);
}

}  // namespace
}  // namespace bramlex::platform::linuxbackend
