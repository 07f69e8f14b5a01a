// The admin commands that carry the NVMe property queries: each request
// becomes exactly one read command, and nothing else reaches the drive.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "platform/linux/nvme_admin.h"
#include "platform/nvme_self_test_command.h"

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
      // 141 dwords less one, log 06h.
      {{NvmeRequestKind::SelfTestLog, 0, 564}, 0x02, 0xFFFFFFFFu, (140u << 16) | 0x06, 564},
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
  // /dev/null would answer any ioctl with ENOTTY: -EINVAL shows that none was sent.
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> featureQuery = NvmeQueryBytes(NvmeRequestKind::HealthLog);
  WriteLayout(std::span<uint8_t>(featureQuery), uint32_t{3}, 12);  // NVMeDataTypeFeature
  EXPECT_EQ(AnswerNvmeQuery(fd, featureQuery).err, -EINVAL);
  // Identify Namespace on a node without a namespace.
  EXPECT_EQ(AnswerNvmeQuery(fd, NvmeQueryBytes(NvmeRequestKind::IdentifyNamespace)).err, -EINVAL);
  // A well-formed read goes out and fails as the node answers it.
  EXPECT_EQ(AnswerNvmeQuery(fd, NvmeQueryBytes(NvmeRequestKind::HealthLog)).err, -ENOTTY);
  close(fd);
}

// Of the storage protocol commands only Device Self-test goes out: short,
// extended or abort, for the whole controller, without data.
TEST(NvmeAdmin, OnlyTheSelfTestCommandIsCarried) {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const uint8_t code : {kNvmeSelfTestShort, kNvmeSelfTestExtended, kNvmeSelfTestAbort}) {
    EXPECT_EQ(AnswerNvmeProtocolCommand(fd, NvmeSelfTestRequestBytes(code)).err, -ENOTTY) << int(code);
    const nvme_admin_cmd cmd = SelfTestCommandFor(code);
    EXPECT_EQ(cmd.opcode, 0x14);
    EXPECT_EQ(cmd.nsid, 0xFFFFFFFFu);
    EXPECT_EQ(cmd.cdw10, code);
    EXPECT_EQ(cmd.data_len, 0u);
  }
  const auto refused = [&](const std::function<void(std::vector<uint8_t>&)>& change) {
    std::vector<uint8_t> request = NvmeSelfTestRequestBytes(kNvmeSelfTestShort);
    change(request);
    return AnswerNvmeProtocolCommand(fd, request).err == -EINVAL;
  };
  EXPECT_TRUE(refused([](auto& r) { r[kProtocolCommandOffset] = 0x80; }));       // Format NVM
  EXPECT_TRUE(refused([](auto& r) { r[kProtocolCommandOffset] = 0x84; }));       // Sanitize
  EXPECT_TRUE(refused([](auto& r) { r[kProtocolCommandOffset + 40] = 0x03; }));  // an unknown self-test code
  EXPECT_TRUE(refused([](auto& r) { r[kProtocolCommandOffset + 4] = 0x01; }));   // one namespace
  EXPECT_TRUE(refused([](auto& r) { WriteLayout(std::span<uint8_t>(r), uint32_t{512}, 36); }));  // data from the device
  EXPECT_TRUE(refused([](auto& r) { r.resize(100); }));
  close(fd);
}

}  // namespace
}  // namespace bramlex::platform::linuxbackend
