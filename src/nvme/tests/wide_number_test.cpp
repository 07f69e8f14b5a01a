#include <gtest/gtest.h>

#include "nvme/wide_number.h"

namespace bramlex::nvme {
namespace {

TEST(WideNumber, ShowsWholeCountersAndTheirProducts) {
  std::array<uint8_t, 16> all{};
  all.fill(0xFF);
  const struct {
    std::vector<uint8_t> bytes;
    uint32_t factor;
    const char* decimal;
  } cases[] = {
      {{}, 1, "0"},
      {{7}, 512000, "3584000"},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, 1, "18446744073709551616"},  // 2^64
      {{all.begin(), all.end()}, 1, "340282366920938463463374607431768211455"},             // 2^128 - 1
      {{all.begin(), all.end()}, 512000, "174224571863520493293247799005065324264960000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideNumber::FromLittleEndian(c.bytes).Times(c.factor).Decimal().toStdString(), c.decimal);
  }
  EXPECT_EQ(WideNumber(1234567890123ull).Decimal(), QStringLiteral("1234567890123"));
  EXPECT_TRUE(WideNumber::FromLittleEndian(std::vector<uint8_t>(16, 0)).IsZero());
}

}  // namespace
}  // namespace bramlex::nvme
