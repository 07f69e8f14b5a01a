#include "common/printable.h"

namespace bramlex {

QString Printable(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t code = c.unicode();
    if (code < 0x20)
      out += QChar(char16_t(0x2400 + code));
    else if (code == 0x7F)
      out += QChar(char16_t(0x2421));
    else if (code >= 0x80 && code <= 0x9F)
      out += QStringLiteral("\\u%1").arg(int(code), 4, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

}  // namespace bramlex
