#include "app/cli/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace bramlex::cli {
namespace {

// Two in-memory streams standing for standard output and standard error.
class Streams {
 public:
  Streams() {
    out_ = open_memstream(&outBuffer_, &outSize_);
    err_ = open_memstream(&errBuffer_, &errSize_);
  }
  ~Streams() {
    std::fclose(out_);
    std::fclose(err_);
    std::free(outBuffer_);
    std::free(errBuffer_);
  }
  std::FILE* out() { return out_; }
  std::FILE* err() { return err_; }
  QString Out() {
    std::fflush(out_);
    return QString::fromUtf8(outBuffer_, static_cast<qsizetype>(outSize_));
  }
  QString Err() {
    std::fflush(err_);
    return QString::fromUtf8(errBuffer_, static_cast<qsizetype>(errSize_));
  }

 private:
  std::FILE* out_;
  std::FILE* err_;
  char* outBuffer_ = nullptr;
  char* errBuffer_ = nullptr;
  size_t outSize_ = 0;
  size_t errSize_ = 0;
};

// Lines (reports, logs: they carry device strings) have their control
// characters made visible; the program's own texts keep their line breaks.
TEST(Console, DeviceLinesAreMadeVisibleAndOwnTextsKeepTheirLines) {
  Streams s;
  Console console(s.out(), s.err(), false);
  console.Out(QStringLiteral("model \x1b]0;title\x07"));
  console.Out(QString::fromUtf16(u"serial \u009b2J"));
  console.OutText(QStringLiteral("Использование:\n  list\n"));
  console.ErrText(QStringLiteral("bramlex-cli: не указана команда\nСправка: bramlex-cli --help"));
  EXPECT_EQ(s.Out(), QStringLiteral("model \u241b]0;title\u2407\nserial \\u009b2J\nИспользование:\n  list\n"));
  EXPECT_EQ(s.Err(), QStringLiteral("bramlex-cli: не указана команда\nСправка: bramlex-cli --help\n"));
}

TEST(Console, ProgressOnATerminalIsOneLineRedrawnBelowTheOthers) {
  Streams s;
  Console console(s.out(), s.err(), true);
  console.Progress(QStringLiteral("1% завершено"));
  console.Progress(QStringLiteral("2% завершено"));
  console.Err(QStringLiteral("сообщение"));
  console.EndProgress();
  console.Err(QStringLiteral("после"));
  EXPECT_EQ(s.Err(), QStringLiteral("\r\x1b[K1% завершено"
                                    "\r\x1b[K2% завершено"
                                    "\r\x1b[Kсообщение\n2% завершено"
                                    "\n"
                                    "после\n"));
}

TEST(Console, ProgressElsewhereIsPlainLines) {
  Streams s;
  Console console(s.out(), s.err(), false);
  console.Progress(QStringLiteral("1% завершено"));
  console.Out(QStringLiteral("журнал"));
  console.Progress(QStringLiteral("2% завершено"));
  console.EndProgress();
  EXPECT_EQ(s.Err(), QStringLiteral("1% завершено\n2% завершено\n"));
  EXPECT_EQ(s.Out(), QStringLiteral("журнал\n"));
}

// The progress of a batch: a block of lines, redrawn in place on a terminal.
TEST(Console, ProgressLinesAreRedrawnInPlaceOnATerminalAndPlainElsewhere) {
  Streams terminal;
  Console live(terminal.out(), terminal.err(), true);
  live.ProgressLines({QStringLiteral("a 1%"), QStringLiteral("b 2%")});
  live.ProgressLines({QStringLiteral("a 5%"), QStringLiteral("b 9%")});
  live.EndProgressLines();
  live.ProgressLines({QStringLiteral("c")});
  EXPECT_EQ(terminal.Err(), QStringLiteral("\r\033[Ka 1%\n\r\033[Kb 2%\n"
                                           "\033[2A\r\033[Ka 5%\n\r\033[Kb 9%\n"
                                           "\r\033[Kc\n"));

  Streams plain;
  Console piped(plain.out(), plain.err(), false);
  piped.ProgressLines({QStringLiteral("a 1%"), QStringLiteral("b\x1b")});
  piped.ProgressLines({QStringLiteral("a 5%")});
  EXPECT_EQ(plain.Err(), QStringLiteral("a 1%\nb\u241B\na 5%\n"));
}

}  // namespace
}  // namespace bramlex::cli
