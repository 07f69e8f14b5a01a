#pragma once
// Trimming as every display and report of the program does it: leading and
// trailing characters of code 0 to 32 go, everything between stays.

#include <QString>

namespace bramlex::discovery {

inline bool IsLowCode(QChar c) { return c.unicode() <= 32; }

inline QString TrimLowCodes(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && IsLowCode(text[begin])) ++begin;
  while (end > begin && IsLowCode(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

}  // namespace bramlex::discovery
