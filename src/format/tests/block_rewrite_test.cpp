#include "format/block_rewrite.h"

#include <gtest/gtest.h>

#include "format/testing/format_rig.h"
#include "format/zero_buffer.h"
#include "format/zero_fill.h"
#include "platform/win_errors.h"

namespace bramlex::format {
namespace {

using platform::sim::WriteFault;
using testing::FormatRig;

struct Rewrite {
  explicit Rewrite(int64_t length) : rig(length) { rig.Claim(); }
  BlockRewrite Run(
      int64_t begin, int64_t end, std::function<bool()> stop = [] { return false; }) {
    DeviceRequests device(rig.machine, rig.session.DeviceHandle, rig.view, 512);
    return RewriteInHalves(device, zeros.data(), begin, end, platform::ERROR_IO_DEVICE, 512, budget, stop);
  }
  FormatRig rig;
  ZeroBuffer zeros;
  RewriteBudget budget;
};

TEST(BlockRewrite, OneBadSectorInA32MiBBlockIsTheOnlySectorLeftUnwritten) {
  Rewrite r(kLargestBlock);
  const int64_t bad = 12'345 * 512;
  r.rig.drive().writeFaults.push_back(WriteFault{bad, bad + 512, platform::ERROR_IO_DEVICE});
  const BlockRewrite rewrite = r.Run(0, kLargestBlock);

  EXPECT_EQ(rewrite.failed, (std::vector<FailedRange>{{12'345, 1, platform::ERROR_IO_DEVICE}}));
  EXPECT_EQ(rewrite.bytesWritten, kLargestBlock - 512);
  const auto& content = r.rig.drive().content;
  EXPECT_TRUE(content.IsZero(0, bad));
  EXPECT_FALSE(content.WasWritten(bad, bad + 512));
  EXPECT_TRUE(content.IsZero(bad + 512, kLargestBlock));
  // 65,536 sectors: two halves at each of 16 levels, one of them failing.
  EXPECT_EQ(r.rig.machine.writes.size(), 32u);
  EXPECT_EQ(r.budget.failedRewritesLeft, kMaxFailedRewrites - 16);
}

TEST(BlockRewrite, ACodeThatIsNoMediaErrorIsNotSplitFurther) {
  Rewrite r(1 << 20);
  r.rig.drive().writeFaults.push_back(WriteFault{0, 512, platform::ERROR_WRITE_PROTECT});
  const BlockRewrite rewrite = r.Run(0, 65'536);
  // The first half fails write-protected and stays failed whole; the second is written.
  EXPECT_EQ(rewrite.failed, (std::vector<FailedRange>{{0, 64, platform::ERROR_WRITE_PROTECT}}));
  EXPECT_EQ(rewrite.bytesWritten, 32'768);
  EXPECT_EQ(r.rig.machine.writes.size(), 2u);
}

TEST(BlockRewrite, AStopRequestOrASpentBudgetLeavesTheRestFailedUnretried) {
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stop" : "budget");
    Rewrite r(1 << 20);
    r.rig.drive().writeFaults.push_back(WriteFault{0, 512, platform::ERROR_IO_DEVICE});
    if (!stop) r.budget.failedRewritesLeft = 0;
    const BlockRewrite rewrite = r.Run(0, 65'536, [stop] { return stop; });
    EXPECT_EQ(rewrite.failed, (std::vector<FailedRange>{{0, 128, platform::ERROR_IO_DEVICE}}));
    EXPECT_TRUE(r.rig.machine.writes.empty());
  }
}

}  // namespace
}  // namespace bramlex::format
