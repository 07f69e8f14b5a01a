#pragma once
// Trimming as every display and report of the program does it, and as the ATA
// text fields are read: leading and trailing characters of code 0 to 32 go,
// everything between stays.

#include <QByteArray>
#include <QString>

namespace bramlex::platform {

inline bool IsLowCode(QChar c) { return c.unicode() <= 32; }
inline bool IsLowCode(char c) { return static_cast<unsigned char>(c) <= 32; }

namespace detail {
template <typename Text>
Text TrimLowCodes(const Text& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && IsLowCode(text[begin])) ++begin;
  while (end > begin && IsLowCode(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}
}  // namespace detail

inline QString TrimLowCodes(const QString& text) { return detail::TrimLowCodes(text); }
inline QByteArray TrimLowCodes(const QByteArray& text) { return detail::TrimLowCodes(text); }

}  // namespace bramlex::platform
