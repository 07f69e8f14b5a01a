#pragma once
// Division taken to the nearest whole number, a half to the even neighbour,
// exact for every 64-bit operand (no floating point on the way).

#include <cstdint>

namespace bramlex::format {

// A GCC and Clang extension, marked as one for -Wpedantic.
__extension__ typedef __int128 Int128;

// numerator × factor ÷ denominator, rounded; denominator > 0, numerator and factor ≥ 0.
inline int64_t RoundHalfEven(int64_t numerator, int64_t factor, int64_t denominator) {
  const Int128 n = static_cast<Int128>(numerator) * factor;
  Int128 quotient = n / denominator;
  const Int128 twiceRemainder = 2 * (n % denominator);
  if (twiceRemainder > denominator || (twiceRemainder == denominator && quotient % 2 != 0)) quotient += 1;
  return static_cast<int64_t>(quotient);
}

}  // namespace bramlex::format
