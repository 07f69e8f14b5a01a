#pragma once
// A drive erase on a console: the confirmation asks the user to type the
// device's display name (as a format run does), progress goes to standard
// error with the percent, the elapsed time and the time left, and Ctrl-C asks
// whether to keep watching the drive, which erases on regardless.

#include <QString>

#include "app/cli/console.h"
#include "app/cli/console_format_view.h"
#include "erase/erase_view.h"

namespace bramlex::cli {

class ConsoleEraseView final : public erase::EraseView {
 public:
  ConsoleEraseView(Console& console, QString diskName, bool assumeYes, ConsoleFormatView::LineReader readLine,
                   ConsoleFormatView::StopSource stop, ConsoleFormatView::StopReset resetStop);

  ConfirmationAnswer Answer() const { return answer_; }

  bool ConfirmErase(const erase::EraseConfirmation& confirmation) override;
  void ShowEraseProgress(const erase::EraseProgress& progress) override;
  void StartCountdown(double estimateSeconds) override;
  bool StopRequested() override { return stop_(); }
  void ClearStopRequest() override { resetStop_(); }
  bool KeepWatchingAfterStop(const QString& explanation) override;

  // "37,5% · прошло 1 мин 02 с · осталось ≈ 2 мин 10 с".
  static QString ProgressLine(const erase::EraseProgress& progress);

 private:
  Console& console_;
  QString diskName_;
  bool assumeYes_;
  ConsoleFormatView::LineReader readLine_;
  ConsoleFormatView::StopSource stop_;
  ConsoleFormatView::StopReset resetStop_;
  ConfirmationAnswer answer_ = ConfirmationAnswer::NotAsked;
  QString lastLine_;
};

}  // namespace bramlex::cli
