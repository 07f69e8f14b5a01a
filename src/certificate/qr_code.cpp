#include "certificate/qr_code.h"

#include <memory>
#include <qrencode.h>

namespace bramlex::certificate {

QrMatrix EncodeQr(const QString& text) {
  QrMatrix matrix;
  const QByteArray bytes = text.toUtf8();
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
  if (!code || code->width <= 0) return matrix;
  matrix.size = code->width;
  const auto count = static_cast<size_t>(code->width) * static_cast<size_t>(code->width);
  matrix.dark.resize(count);
  for (size_t i = 0; i < count; ++i) matrix.dark[i] = (code->data[i] & 1U) != 0;
  return matrix;
}

}  // namespace bramlex::certificate
