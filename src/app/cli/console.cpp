#include "app/cli/console.h"

namespace bramlex::cli {
namespace {

const char kEraseLine[] = "\r\033[K";

QString WithLineEnd(const QString& text) { return text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n'); }

}  // namespace

Console::Console(std::FILE* out, std::FILE* err, bool errIsTerminal)
    : out_(out), err_(err), errIsTerminal_(errIsTerminal) {}

void Console::Write(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
}

void Console::HideProgress() {
  if (progressShown_) {
    std::fputs(kEraseLine, err_);
    std::fflush(err_);
  }
}

void Console::ShowProgress() {
  if (progressShown_) Write(err_, Printable(progress_));
}

void Console::WriteAbove(std::FILE* stream, const QString& text) {
  HideProgress();
  Write(stream, text);
  ShowProgress();
}

void Console::Out(const QString& line) { WriteAbove(out_, Printable(line) + QLatin1Char('\n')); }
void Console::Err(const QString& line) { WriteAbove(err_, Printable(line) + QLatin1Char('\n')); }

void Console::OutText(const QString& text) { WriteAbove(out_, WithLineEnd(text)); }
void Console::ErrText(const QString& text) { WriteAbove(err_, WithLineEnd(text)); }

void Console::Prompt(const QString& text) {
  HideProgress();
  Write(err_, Printable(text));
}

void Console::Progress(const QString& text) {
  if (!errIsTerminal_) {
    Write(err_, Printable(text) + QLatin1Char('\n'));
    return;
  }
  progress_ = text;
  std::fputs(kEraseLine, err_);
  progressShown_ = true;
  ShowProgress();
}

void Console::ProgressLines(const QStringList& lines) {
  QString text;
  if (errIsTerminal_ && progressLines_ > 0) text += QStringLiteral("\033[%1A").arg(progressLines_);
  for (const QString& line : lines) {
    if (errIsTerminal_) text += QString::fromLatin1(kEraseLine);
    text += Printable(line) + QLatin1Char('\n');
  }
  progressLines_ = errIsTerminal_ ? lines.size() : 0;
  Write(err_, text);
}

void Console::EndProgress() {
  if (progressShown_) Write(err_, QStringLiteral("\n"));
  progressShown_ = false;
  progress_.clear();
}

}  // namespace bramlex::cli
