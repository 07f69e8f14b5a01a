#pragma once
// The number and size texts every window, report and log shares.

#include <QString>
#include <cstdint>

namespace bramlex {

// a × b, held at the largest (or smallest) 64-bit value instead of
// overflowing: capacities of absurd sector counts stay positive.
int64_t SaturatingProduct(int64_t a, int64_t b);

// Decimal digits with "," between groups of three, for five digits and more
// (1234 stays 1234, 12345 becomes 12,345).
QString FormatThousands(int64_t value);
// The same grouping for a text of decimal digits, with or without a leading "-".
QString GroupThousands(const QString& digits);

// A byte count in units of 1,000 with a Russian unit word ("99,99 Kб",
// "500,1 Гб"); decimals are truncated, the decimal separator is the user's.
QString FormatSize(int64_t bytes);

}  // namespace bramlex
