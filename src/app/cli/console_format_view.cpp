#include "app/cli/console_format_view.h"

#include <QStringList>
#include <utility>

#include "app/cli/cli_texts.h"

namespace bramlex::cli {
namespace {

void PrintParagraphs(Console& console, const QString& text) {
  QString lines = text;
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  for (const QString& line : lines.split(QLatin1Char('\n'))) console.Err(line);
}

}  // namespace

ConsoleFormatView::ConsoleFormatView(Console& console, ConsoleFormatSettings settings, LineReader readLine,
                                     StopSource stop, StopReset resetStop)
    : console_(console),
      settings_(std::move(settings)),
      readLine_(std::move(readLine)),
      stop_(std::move(stop)),
      resetStop_(std::move(resetStop)) {}

int ConsoleFormatView::AskConfirmation(const QString& title, const QString& description, const QString& content, int,
                                       int) {
  console_.Err(title);
  console_.Err(description);
  PrintParagraphs(console_, content);
  if (settings_.assumeYes) {
    answer_ = ConfirmationAnswer::Confirmed;
    return format::kIdYes;
  }
  console_.Prompt(ConfirmationPrompt());
  QString answer;
  const bool answered = readLine_(answer);
  if (stop_()) {
    console_.Err(QString());
    answer_ = ConfirmationAnswer::Interrupted;
    return 0;
  }
  if (!answered) {
    console_.Err(QString());
    answer_ = ConfirmationAnswer::NoAnswer;
    return 0;
  }
  if (answer.trimmed() != settings_.diskName.trimmed()) {
    answer_ = ConfirmationAnswer::Mismatch;
    return format::kIdCancel;
  }
  answer_ = ConfirmationAnswer::Confirmed;
  return format::kIdYes;
}

void ConsoleFormatView::SetStopEnabled(bool enabled) {
  if (enabled) {
    running_ = true;
    return;
  }
  if (running_) {
    ShowProgress(true);
    console_.EndProgress();
  }
  running_ = false;
}

void ConsoleFormatView::SetProgressState(format::ProgressState state) {
  failed_ = state == format::ProgressState::Error;
}

void ConsoleFormatView::SetSpeedText(const QString& text) {
  speed_ = text;
  if (running_ && console_.ProgressIsLive()) ShowProgress(false);
}

void ConsoleFormatView::ProcessMessages() {
  if (running_) ShowProgress(false);
}

QString ConsoleFormatView::ProgressText() const {
  QStringList parts;
  for (const QString& part : {percent_, position_, speed_, time_}) {
    if (!part.isEmpty()) parts << part;
  }
  // The console's red bar.
  if (failed_) parts << kProgressFailed;
  return parts.join(QStringLiteral("   "));
}

void ConsoleFormatView::ShowProgress(bool final) {
  if (percent_.isEmpty()) return;
  const QString text = ProgressText();
  if (text == lastShown_) return;
  // On a terminal every change is drawn; in a file or pipe only a new
  // percentage and the final state make a line.
  if (!console_.ProgressIsLive() && !final && percent_ == lastShownPercent_) return;
  console_.Progress(text);
  lastShown_ = text;
  lastShownPercent_ = percent_;
}

}  // namespace bramlex::cli
