#pragma once
// Names of the S.M.A.R.T. attributes, by attribute number.

#include <QString>
#include <array>
#include <cstdint>

namespace bramlex::ata {

// Width of the name column of the S.M.A.R.T. report.
inline constexpr int kSmartNameWidth = 26;

// The names of the ids 1 to 255 (element 0 is id 1); a named entry is filled
// with trailing spaces to the column width, an unnamed entry is empty.
const std::array<QString, 255>& SmartAttributeNames();

// The table entry of `id`, its trailing spaces included; for an unnamed id
// (and for 0) "Неизвестно" and 19 spaces, which is 3 characters wider.
QString SmartAttributeName(uint8_t id);

}  // namespace bramlex::ata
