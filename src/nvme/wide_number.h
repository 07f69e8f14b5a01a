#pragma once
// The 128-bit counters of the NVMe health log, shown whole: an unsigned number
// wide enough for a 128-bit counter multiplied by a 32-bit factor.

#include <QString>
#include <array>
#include <cstdint>
#include <span>

namespace bramlex::nvme {

class WideNumber {
 public:
  WideNumber() = default;
  explicit WideNumber(uint64_t value);
  // Up to 16 bytes, least significant first.
  static WideNumber FromLittleEndian(std::span<const uint8_t> bytes);

  WideNumber Times(uint32_t factor) const;
  bool IsZero() const;
  // Decimal digits without grouping.
  QString Decimal() const;

  bool operator==(const WideNumber&) const = default;

 private:
  std::array<uint32_t, 6> limbs_{};  // least significant first
};

}  // namespace bramlex::nvme
