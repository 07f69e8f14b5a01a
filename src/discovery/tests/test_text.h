#pragma once
// Text literals of the tests that hold characters of any code, code 0 included.

#include <QString>
#include <cstddef>

namespace bramlex::discovery::testing_text {

template <std::size_t N>
QString U(const char16_t (&text)[N]) {
  return QString::fromUtf16(text, N - 1);
}

}  // namespace bramlex::discovery::testing_text
