#include "common/formatters.h"

#include <cstdio>
#include <limits>

#include "common/user_locale.h"

namespace bramlex {
namespace {

// The general floating-point form: at most 15 significant digits, no trailing
// zeros, no separator for whole values; the decimal point is the user's.
QString GeneralNumber(double value) {
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.15g", value);
  QString text = QString::fromLatin1(digits);
  text.replace(QLatin1Char('.'), UserLocale().decimalPoint());
  return text;
}

}  // namespace

int64_t SaturatingProduct(int64_t a, int64_t b) {
  int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) {
    return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return product;
}

QString FormatThousands(int64_t value) { return GroupThousands(QString::number(value)); }

QString GroupThousands(const QString& digits) {
  if (digits.size() <= 4) return digits;
  const qsizetype sign = digits.startsWith(QLatin1Char('-')) ? 1 : 0;
  QString out = digits;
  for (qsizetype at = out.size() - 3; at > sign; at -= 3) out.insert(at, QLatin1Char(','));
  return out;
}

QString FormatSize(int64_t bytes) {
  if (bytes < 99'999) return QString::number(bytes) + QStringLiteral(" байт");
  if (bytes < 9'999'999) return GeneralNumber(double(bytes / 10 * 10) / 1e3) + QStringLiteral(" Kб");
  if (bytes < 9'999'999'999) return GeneralNumber(double(bytes / 10'000 * 10'000) / 1e6) + QStringLiteral(" Mб");
  return GeneralNumber(double(bytes / 10'000'000 * 10'000'000) / 1e9) + QStringLiteral(" Гб");
}

}  // namespace bramlex
