// The three NVMe reads as requests on the wire, and what they accept as a reply.
#include <gtest/gtest.h>

#include "nvme/nvme_transport.h"
#include "nvme/testing/nvme_fixtures.h"
#include "platform/nvme_protocol.h"
#include "platform/win_errors.h"

namespace bramlex::nvme {
namespace {

using platform::STORAGE_PROTOCOL_SPECIFIC_DATA;
using platform::sim::IoctlReply;
using testing::NvmeHarness;

struct QueryHead {
  uint32_t PropertyId, QueryType;
};

TEST(NvmeTransport, AsksThePropertyQueryForEachBlockAsTheNvmeDriverExpectsIt) {
  NvmeHarness h;
  NvmeIdentifyBlock identify{};
  NvmeHealthBlock health{};
  ASSERT_TRUE(NvmeIdentifyController(h.machine, h.session.DeviceHandle, identify));
  EXPECT_EQ(identify, testing::QemuController());
  ASSERT_TRUE(NvmeIdentifyNamespace(h.machine, h.session.DeviceHandle, identify));
  EXPECT_EQ(identify, testing::QemuNamespace());
  ASSERT_TRUE(NvmeReadHealthLog(h.machine, h.session.DeviceHandle, health));
  EXPECT_EQ(health, testing::QemuHealth());

  const auto requests = h.machine.RequestsWithCode(platform::IOCTL_STORAGE_QUERY_PROPERTY);
  ASSERT_EQ(requests.size(), 3u);
  const struct {
    uint32_t property, dataType, value, length;
  } expected[] = {{49, 1, 1, 4096}, {50, 1, 0, 4096}, {50, 2, 2, 512}};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& in = requests[i].input;
    ASSERT_EQ(in.size(), 48u + expected[i].length) << i;
    EXPECT_EQ(requests[i].outSize, in.size());
    const auto head = platform::ReadLayout<QueryHead>(in);
    const auto d = platform::ReadLayout<STORAGE_PROTOCOL_SPECIFIC_DATA>(in, 8);
    EXPECT_EQ(head.PropertyId, expected[i].property) << i;
    EXPECT_EQ(head.QueryType, 0u);
    EXPECT_EQ(d.ProtocolType, 3u);
    EXPECT_EQ(d.DataType, expected[i].dataType) << i;
    EXPECT_EQ(d.ProtocolDataRequestValue, expected[i].value) << i;
    EXPECT_EQ(d.ProtocolDataRequestSubValue, 0u);
    EXPECT_EQ(d.ProtocolDataOffset, 40u);
    EXPECT_EQ(d.ProtocolDataLength, expected[i].length) << i;
  }
}

// A reply the driver cut short or described wrongly is no block, and the
// caller's block stays as it was.
TEST(NvmeTransport, RefusesRepliesThatDoNotHoldTheWholeBlock) {
  const std::vector<uint8_t> query = platform::NvmeQueryBytes(platform::NvmeRequestKind::HealthLog);
  const std::vector<uint8_t> good = platform::NvmeReplyBytes(query, testing::QemuHealth());
  const auto patched = [&](std::size_t at, uint32_t value) {
    std::vector<uint8_t> reply = good;
    platform::WriteLayout(std::span<uint8_t>(reply), value, at);
    return reply;
  };
  const struct {
    const char* what;
    IoctlReply reply;
  } cases[] = {
      {"refused", IoctlReply::Fail(platform::ERROR_INVALID_FUNCTION)},
      {"one byte short", IoctlReply{true, 0, good, static_cast<uint32_t>(good.size() - 1)}},
      {"wrong version", IoctlReply{true, 0, patched(0, 40), std::nullopt}},
      {"data said to be shorter", IoctlReply{true, 0, patched(8 + 20, 511), std::nullopt}},
      {"data said to start beyond the reply", IoctlReply{true, 0, patched(8 + 16, 41), std::nullopt}},
      {"data said to start inside the description", IoctlReply{true, 0, patched(8 + 16, 8), std::nullopt}},
  };
  for (const auto& c : cases) {
    NvmeHarness h;
    h.machine.drives[0].handler = nullptr;
    h.machine.drives[0].replies[platform::IOCTL_STORAGE_QUERY_PROPERTY] = c.reply;
    NvmeHealthBlock block{};
    block.fill(0x5A);
    EXPECT_FALSE(NvmeReadHealthLog(h.machine, h.session.DeviceHandle, block)) << c.what;
    EXPECT_EQ(block[0], 0x5A) << c.what;
    EXPECT_EQ(block[511], 0x5A) << c.what;
  }
}

// A backend reads back exactly the three requests and refuses every other.
TEST(NvmeProtocol, ParsesOnlyTheThreeReads) {
  using platform::NvmeRequestKind;
  for (const auto kind :
       {NvmeRequestKind::IdentifyController, NvmeRequestKind::IdentifyNamespace, NvmeRequestKind::HealthLog}) {
    const auto parsed = platform::ParseNvmeQuery(platform::NvmeQueryBytes(kind));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->kind, kind);
    EXPECT_EQ(parsed->length, platform::NvmeDataSize(kind));
  }
  const std::vector<uint8_t> base = platform::NvmeQueryBytes(NvmeRequestKind::HealthLog);
  const struct {
    const char* what;
    std::size_t at;  // offset of a 32-bit field in the query
    uint32_t value;
  } refused[] = {
      {"exists query", 4, 1},
      {"other protocol (ATA)", 8, 2},
      {"feature data", 12, 3},
      {"other log page", 16, 1},
      {"log page offset", 20, 512},
      {"upper log page offset", 36, 1},
      {"data inside the description", 24, 8},
      {"room for less than the log", 28, 511},
      {"not a protocol query", 0, 0},
  };
  for (const auto& c : refused) {
    std::vector<uint8_t> query = base;
    platform::WriteLayout(std::span<uint8_t>(query), c.value, c.at);
    EXPECT_FALSE(platform::ParseNvmeQuery(query).has_value()) << c.what;
  }
  std::vector<uint8_t> cns = platform::NvmeQueryBytes(NvmeRequestKind::IdentifyController);
  platform::WriteLayout(std::span<uint8_t>(cns), uint32_t{2}, 16);  // active namespace list
  EXPECT_FALSE(platform::ParseNvmeQuery(cns).has_value());
  EXPECT_FALSE(platform::ParseNvmeQuery(std::span<const uint8_t>(base).first(47)).has_value());
}

}  // namespace
}  // namespace bramlex::nvme
