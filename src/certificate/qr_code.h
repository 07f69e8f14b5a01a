#pragma once
// A QR code's modules for a text, made by libqrencode.

#include <QString>
#include <vector>

namespace bramlex::certificate {

struct QrMatrix {
  int size = 0;            // modules per side; 0 when the text could not be encoded
  std::vector<bool> dark;  // row by row
  bool Dark(int x, int y) const { return dark[static_cast<size_t>(y * size + x)]; }
};

// The text in byte mode at error correction level M.
QrMatrix EncodeQr(const QString& text);

}  // namespace bramlex::certificate
