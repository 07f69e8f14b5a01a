#include <gtest/gtest.h>

#include "common/printable.h"

namespace bramlex {
namespace {

TEST(Printable, ControlCharactersOfBothSetsBecomeVisible) {
  const struct {
    QString in, out;
  } cases[] = {
      {QStringLiteral("ST3500 \u00e9\u00ff"), QStringLiteral("ST3500 \u00e9\u00ff")},
      {QString::fromUtf16(u"A\u0001B\nC\u001b[2J\u007f"), QString::fromUtf16(u"A\u2401B\u240aC\u241b[2J\u2421")},
      {QString::fromUtf16(u"\u0080x\u009b31m\u0085\u00a0"), QStringLiteral("\\u0080x\\u009b31m\\u0085\u00a0")},
      {QString(QChar(0)) + QStringLiteral("x\ty\r\n"), QStringLiteral("\u2400x\u2409y\u240d\u240a")},
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.in), c.out) << c.in.toStdString();
}

}  // namespace
}  // namespace bramlex
