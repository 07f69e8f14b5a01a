#include "app/cli/console.h"

namespace bramlex::cli {
namespace {

const char kEraseLine[] = "\r\033[K";

QString WithLineEnd(const QString& text) { return text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n'); }

}  // namespace

Console::Console(std::FILE* out, std::FILE* err, bool errIsTerminal)
    : out_(out), err_(err), errIsTerminal_(errIsTerminal) {}

void Console::Write(std::FILE* stream, const QString& text) {
  bool& lost = LostFlag(stream);
  if (lost) return;
  const QByteArray bytes = text.toUtf8();
  const size_t size = static_cast<size_t>(bytes.size());
  if (std::fwrite(bytes.constData(), 1, size, stream) == size && std::fflush(stream) == 0) return;
  std::clearerr(stream);
  lost = true;
  if (onLost_) onLost_();
}

void Console::HideProgress() {
  if (progressShown_) Write(err_, QString::fromLatin1(kEraseLine));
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
  Write(err_, QString::fromLatin1(kEraseLine));
  progressShown_ = true;
  ShowProgress();
}

void Console::EndProgress() {
  if (progressShown_) Write(err_, QStringLiteral("\n"));
  progressShown_ = false;
  progress_.clear();
}

}  // namespace bramlex::cli
