#include <gtest/gtest.h>

#include <limits>

#include "format/rounding.h"

namespace bramlex::format {
namespace {

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  struct Case {
    int64_t numerator, factor, denominator, expected;
  };
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  for (const Case& c :
       {Case{1, 1, 2, 0}, Case{3, 1, 2, 2}, Case{5, 1, 2, 2}, Case{7, 1, 2, 4}, Case{65'536, 100, 524'288, 12},
        Case{196'608, 100, 524'288, 38}, Case{1, 100, 3, 33}, Case{2, 100, 3, 67}, Case{0, 100, 7, 0},
        Case{7, 100, 7, 100}, Case{kMax, 100, kMax, 100}, Case{kMax - 1, 1, 2, kMax / 2}}) {
    EXPECT_EQ(RoundHalfEven(c.numerator, c.factor, c.denominator), c.expected)
        << c.numerator << " x " << c.factor << " / " << c.denominator;
  }
}

}  // namespace
}  // namespace bramlex::format
