#include <gtest/gtest.h>

#include "format/monotonic_clock.h"

namespace bramlex::format {
namespace {

TEST(SteadyMonotonicClock, ReadingsAreNeverZeroAndNeverGoBack) {
  const SteadyMonotonicClock clock;
  int64_t previous = clock.NowMs();
  EXPECT_GE(previous, 1);
  for (int i = 0; i < 1000; ++i) {
    const int64_t now = clock.NowMs();
    ASSERT_GE(now, previous);
    previous = now;
  }
}

}  // namespace
}  // namespace bramlex::format
