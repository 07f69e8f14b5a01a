#include "nvme/wide_number.h"

#include <algorithm>

namespace bramlex::nvme {

WideNumber::WideNumber(uint64_t value) {
  limbs_[0] = static_cast<uint32_t>(value);
  limbs_[1] = static_cast<uint32_t>(value >> 32);
}

WideNumber WideNumber::FromLittleEndian(std::span<const uint8_t> bytes) {
  WideNumber number;
  const std::size_t count = std::min<std::size_t>(bytes.size(), 16);
  for (std::size_t i = 0; i < count; ++i) number.limbs_[i / 4] |= uint32_t{bytes[i]} << (8 * (i % 4));
  return number;
}

WideNumber WideNumber::Times(uint32_t factor) const {
  WideNumber product;
  uint64_t carry = 0;
  for (std::size_t i = 0; i < limbs_.size(); ++i) {
    const uint64_t part = uint64_t{limbs_[i]} * factor + carry;
    product.limbs_[i] = static_cast<uint32_t>(part);
    carry = part >> 32;
  }
  return product;
}

bool WideNumber::IsZero() const {
  return std::all_of(limbs_.begin(), limbs_.end(), [](uint32_t limb) { return limb == 0; });
}

QString WideNumber::Decimal() const {
  if (IsZero()) return QStringLiteral("0");
  WideNumber rest = *this;
  QString digits;
  while (!rest.IsZero()) {
    uint64_t remainder = 0;
    for (std::size_t i = rest.limbs_.size(); i-- > 0;) {
      const uint64_t part = (remainder << 32) | rest.limbs_[i];
      rest.limbs_[i] = static_cast<uint32_t>(part / 10);
      remainder = part % 10;
    }
    digits.prepend(QLatin1Char(static_cast<char>('0' + remainder)));
  }
  return digits;
}

}  // namespace bramlex::nvme
